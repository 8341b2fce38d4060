// @ts-check
// Saves one file through a carried package's writer beneath a folder, for
// the durability tests: `<beneath.mjs> <base> <relative path> <text>`.
// Prints "saved", or the error's code when the save fails.
import { pathToFileURL } from "node:url";

const [module, base, rel, text] = process.argv.slice(2);
const { writeFileBeneath } = await import(pathToFileURL(module).href);
try {
  writeFileBeneath(base, rel, [text]);
  process.stdout.write("saved\n");
} catch (e) {
  process.stdout.write(String(/** @type {any} */ (e)?.code) + "\n");
}
