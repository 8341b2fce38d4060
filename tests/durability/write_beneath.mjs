// @ts-check
// Saves or removes one file through a carried package's writer beneath a
// folder, for the durability tests:
//   <beneath.mjs> <base> <relative path> <text>   saves; prints "saved"
//   <beneath.mjs> <base> <relative path>          removes; prints "removed"
// or the error's code when it fails.
import { pathToFileURL } from "node:url";

const [module, base, rel, text] = process.argv.slice(2);
const { removeBeneath, writeFileBeneath } = await import(pathToFileURL(module).href);
try {
  if (text === undefined) {
    removeBeneath(base, rel);
    process.stdout.write("removed\n");
  } else {
    writeFileBeneath(base, rel, [text]);
    process.stdout.write("saved\n");
  }
} catch (e) {
  process.stdout.write(String(/** @type {any} */ (e)?.code) + "\n");
}
