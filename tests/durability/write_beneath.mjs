// @ts-check
// Saves or removes through a carried package's writer beneath a folder, for
// the durability tests:
//   <beneath.mjs> write <base> <relative path> <text>
//   <beneath.mjs> remove <base> <relative path>   (a folder whole)
// Prints "saved" or "removed", or the error's code when it fails.
import { pathToFileURL } from "node:url";

const [module, action, base, rel, text] = process.argv.slice(2);
const { removeBeneath, writeFileBeneath } = await import(pathToFileURL(module).href);
try {
  if (action === "remove") {
    removeBeneath(base, rel, { recursive: true });
    process.stdout.write("removed\n");
  } else {
    writeFileBeneath(base, rel, [text]);
    process.stdout.write("saved\n");
  }
} catch (e) {
  process.stdout.write(String(/** @type {any} */ (e)?.code) + "\n");
}
