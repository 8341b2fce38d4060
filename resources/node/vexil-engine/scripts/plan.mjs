// @ts-check
// Turns plan.json (a planned system) into the scan that build.mjs reads, so
// that a blueprint is drawn like a codebase: planned files, their uses and
// calls, endpoints with who may use them, links to services and data.
//
//   node plan.mjs [root] [--plan <file>]
import path from "node:path";
import { pathToFileURL } from "node:url";

import { planToScan } from "./lib/blueprint.mjs";
import { readBoundedText } from "./lib/boundedRead.mjs";
import { fail, mapFolderConflict, CONFLICT_TEXT, MAX_MAP_FILE_BYTES, mapFolderFor, parseArgs, prepareMapFolder, rootFrom, runScript, toPosix, writeFileAtomic } from "./lib/common.mjs";

const MAX_WARNINGS = 40;

/**
 * A JSON file, or null when missing. One that is there but cannot be read
 * (a FIFO, a folder, past the bound) or is not JSON fails the script: taken
 * for a missing one, a plan would be asked for anew and a blueprint drawn
 * without its parts. A link in the map folder is one that cannot be read:
 * a cloned project's link leads anywhere, and what it leads to would be
 * drawn into the project; a plan named on the command line is followed.
 */
function readJson(/** @type {string} */ file, /** @type {string} */ label, follow = false) {
  let text;
  try {
    text = readBoundedText(file, MAX_MAP_FILE_BYTES, { follow });
  } catch (e) {
    if (/** @type {NodeJS.ErrnoException} */ (e).code === "ENOENT") return null;
    return fail(label + " could not be read (" + (e instanceof Error ? e.message : String(e)) + ")");
  }
  try {
    return JSON.parse(text);
  } catch (e) {
    return fail(label + " is not valid JSON: " + (e instanceof Error ? e.message : String(e)));
  }
}

/**
 * The report of a planned scan.
 * @param {any} scan @param {string[]} warnings
 */
export function planReport(scan, warnings) {
  const lines = [];
  if (warnings.length) {
    lines.push("! " + warnings.length + " warning(s)" + (warnings.length > MAX_WARNINGS ? " (first " + MAX_WARNINGS + ")" : "") + ":");
    for (const w of warnings.slice(0, MAX_WARNINGS)) lines.push("  - " + w);
  }
  lines.push("BLUEPRINT  " + scan.files.length + " planned files · " + scan.routes.length + " endpoints · " + scan.http.length + " calls to planned endpoints · " + scan.nodeLinks.length + " links to services and data");
  /** @type {Map<string, number>} */
  const folders = new Map();
  for (const f of scan.files) folders.set(path.posix.dirname(f.path), (folders.get(path.posix.dirname(f.path)) ?? 0) + 1);
  for (const [d, n] of [...folders].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1)).slice(0, 15)) lines.push("  " + d + "/  " + n + " file(s)");
  const screens = scan.files.filter((/** @type {any} */ f) => f.screens?.length);
  lines.push("SCREENS  " + screens.length + " planned" + (screens.length ? ": " + screens.slice(0, 12).map((/** @type {any} */ f) => f.screens[0].url).join(", ") : ""));
  const q = scan.blueprint.questions;
  lines.push("OPEN QUESTIONS  " + q.length);
  for (const x of q.slice(0, 12)) lines.push("  - " + (typeof x === "string" ? x : x.question));
  lines.push("LANGUAGE  " + (scan.blueprint.language ?? 'not set (add "language": "pt-BR" or "en" to plan.json or architecture.json)'));
  lines.push("NEXT  run build.mjs to draw the blueprint.");
  return lines;
}

async function main() {
  const { positional, options } = parseArgs(process.argv.slice(2));
  const root = rootFrom(positional);
  const dir = mapFolderFor(root);
  if (options.plan === true) fail("--plan needs a path");
  const planFile = typeof options.plan === "string" ? path.resolve(process.cwd(), options.plan) : path.join(dir, "plan.json");
  if (mapFolderConflict(dir)) fail(CONFLICT_TEXT);
  const plan = readJson(planFile, "plan.json", typeof options.plan === "string");
  if (plan === null) fail("No plan at " + toPosix(path.relative(process.cwd(), planFile) || planFile) + ". Write it first (see references/blueprint.md).");
  const arch = readJson(path.join(dir, "architecture.json"), "architecture.json");
  const { scan, errors, warnings } = planToScan(plan, { arch, root: toPosix(root), rootName: path.basename(root) });
  if (errors.length || !scan) {
    process.stderr.write(["✗ " + errors.length + " error(s) in " + toPosix(path.relative(process.cwd(), planFile) || planFile) + ":", ...errors.map((e) => "  - " + e)].join("\n") + "\n");
    process.exitCode = 1;
    return;
  }
  prepareMapFolder(dir);
  writeFileAtomic(path.join(dir, ".cache", "scan.json"), JSON.stringify(scan));
  process.stdout.write(planReport(scan, warnings).join("\n") + "\n");
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) await runScript(main);
