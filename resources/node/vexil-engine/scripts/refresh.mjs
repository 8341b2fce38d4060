// @ts-check
// Brings an existing map up to date: scans again, matches files (renames by
// fingerprint) and routes (moves by handler) against the previous graph,
// carries the descriptions over (marking for review what changed), records
// the changes and rebuilds. A blueprint is redrawn from its plan instead.
//
//   node refresh.mjs [root] [--from-code]
import { spawnSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { includedFiles } from "./lib/assign.mjs";
import { descriptionsShapeProblems } from "./lib/checks.mjs";
import { existingMapJson, fail, listMapFolder, mapFolderFor, parseArgs, prepareMapFolder, readJsonFile, removePath, rootFrom, runScript, writeFileAtomic } from "./lib/common.mjs";
import { routeKey } from "./lib/names.mjs";

const SCRIPTS = path.dirname(fileURLToPath(import.meta.url));
const CHILD_LIMIT_MS = 15 * 60_000;
// What is kept of an engine script's output, both streams together: far
// more than any report.
const CHILD_OUTPUT_BYTES = 256 * 1024 * 1024;
const NOTE_NAMES = 6;

/**
 * Runs an engine script on the root.
 * @param {string} script @param {string} root @param {string[]} args
 * @param {{ scripts?: string, maxBuffer?: number }} [o] only tests change them
 */
export function run(script, root, args = [], { scripts = SCRIPTS, maxBuffer = CHILD_OUTPUT_BYTES } = {}) {
  const r = spawnSync(process.execPath, [path.join(scripts, script), root, ...args], { encoding: "utf8", timeout: CHILD_LIMIT_MS, killSignal: "SIGKILL", maxBuffer });
  // Past the bound the script was killed: its report is a problem line of its own, never the cut output.
  if (/** @type {NodeJS.ErrnoException | undefined} */ (r.error)?.code === "ENOBUFS") {
    return { ok: false, out: "✗ " + script + ": its output passed " + maxBuffer / (1024 * 1024) + " MiB; the run was stopped.\n" };
  }
  return { ok: r.status === 0, out: (r.stdout ?? "") + (r.stderr ?? "") };
}

const names = (/** @type {any[] | undefined} */ syms, /** @type {boolean} */ fromGraph) => new Set((syms ?? []).map((s) => (fromGraph ? s[0] : s.name)));
const list = (/** @type {string[]} */ xs) => xs.slice(0, NOTE_NAMES).join(", ") + (xs.length > NOTE_NAMES ? ", …" : "");

/** What changed in a file's description fingerprint, in words. @param {any} old @param {any} now @param {{ added: number, removed: number }} routes */
export function changeNote(old, now, routes) {
  const before = names(old.s, true);
  const after = names(now.symbols, false);
  const added = [...after].filter((n) => !before.has(n));
  const gone = [...before].filter((n) => !after.has(n));
  const parts = [];
  if (added.length) parts.push("new exports: " + list(added));
  if (gone.length) parts.push("removed exports: " + list(gone));
  if (routes.added) parts.push(routes.added + " new route(s)");
  if (routes.removed) parts.push(routes.removed + " removed route(s)");
  return parts.length ? parts.join("; ") : "docstring or structure changed";
}

/**
 * Files and routes compared: renames by content fingerprint, else the only
 * added file with the same base name and description fingerprint; routes
 * moved when a new one sits in the same (or renamed) file with the same handler.
 * @param {any[]} oldFiles graph files @param {any[]} newFiles scan files @param {any[]} oldRoutes graph routes @param {any[]} newRoutes scan routes
 */
export function compare(oldFiles, newFiles, oldRoutes, newRoutes) {
  const oldBy = new Map(oldFiles.map((f) => [f.p, f]));
  const newBy = new Map(newFiles.map((f) => [f.path, f]));
  let added = newFiles.filter((f) => !oldBy.has(f.path)).map((f) => f.path);
  const removed = oldFiles.filter((f) => !newBy.has(f.p)).map((f) => f.p);
  /** @type {{ from: string, to: string }[]} */
  const moved = [];
  const deleted = [];
  for (const p of removed) {
    const o = oldBy.get(p);
    let to = o.h ? added.find((a) => newBy.get(a).h === o.h) : undefined;
    if (!to) {
      const same = added.filter((a) => path.posix.basename(a) === path.posix.basename(p) && newBy.get(a).sig && newBy.get(a).sig === o.sig);
      if (same.length === 1) to = same[0];
    }
    if (to) {
      moved.push({ from: p, to });
      added = added.filter((a) => a !== to);
    } else deleted.push(p);
  }
  const edited = newFiles.filter((f) => oldBy.has(f.path) && oldBy.get(f.path).h !== f.h).map((f) => f.path);
  const renamedTo = new Map(moved.map((m) => [m.from, m.to]));
  const sigChanged = new Set([...edited, ...moved.map((m) => m.to)].filter((p) => {
    const was = oldBy.get(moved.find((m) => m.to === p)?.from ?? p);
    return was && was.sig !== newBy.get(p).sig;
  }));
  const oldKeys = new Map(oldRoutes.map((r) => [routeKey(r), r]));
  const newKeys = new Map(newRoutes.map((r) => [routeKey(r), r]));
  let newRoutesList = [...newKeys.keys()].filter((k) => !oldKeys.has(k));
  const routeMoves = [];
  const routeRemoved = [];
  for (const [k, r] of oldKeys) {
    if (newKeys.has(k)) continue;
    const file = renamedTo.get(r.f) ?? r.f;
    const to = r.h ? newRoutesList.find((nk) => newKeys.get(nk).file === file && newKeys.get(nk).handler === r.h) : undefined;
    if (to) {
      routeMoves.push({ from: k, to });
      newRoutesList = newRoutesList.filter((x) => x !== to);
    } else routeRemoved.push(k);
  }
  return { added, moved, deleted, edited, sigChanged, routes: { new: newRoutesList, moved: routeMoves, removed: routeRemoved } };
}

/**
 * Carries every descriptions/*.json over; answers the counts. With
 * `beneath` (the project's root) the folder and its files are read beneath
 * it, through no link that leads out.
 * @param {string} dir @param {ReturnType<typeof compare>} c @param {(p: string) => string} noteFor @param {string} [beneath]
 */
export function reconcile(dir, c, noteFor, beneath) {
  const counts = { carried: 0, removed: 0, flagged: 0 };
  const moveTo = new Map(c.moved.map((m) => [m.from, m.to]));
  const routeTo = new Map(c.routes.moved.map((m) => [m.from, m.to]));
  const deleted = new Set(c.deleted);
  const goneRoutes = new Set(c.routes.removed);
  let files = [];
  try {
    files = listMapFolder(dir, beneath).filter((n) => n.endsWith(".json"));
  } catch {}
  for (const name of files) {
    const doc = readJsonFile(path.join(dir, name), { beneath });
    // One the build refuses (unreadable, not JSON, of another shape, a link)
    // stays as it is: read as no entries, it would be deleted below.
    if (descriptionsShapeProblems(doc).length) continue;
    /** @type {Record<string, any>} */
    const fe = {};
    for (const [p, e] of Object.entries(doc.files ?? {})) {
      if (deleted.has(p)) { counts.removed++; continue; }
      const to = moveTo.get(p) ?? p;
      const entry = { ...e };
      const described = typeof e?.description === "string" && e.description.trim();
      if (moveTo.has(p)) entry.review = c.sigChanged.has(to) ? "moved from " + p + "; " + noteFor(to) : undefined;
      else if (c.sigChanged.has(p) && described) entry.review = noteFor(p);
      if (entry.review === undefined) delete entry.review;
      if (entry.review) counts.flagged++;
      else counts.carried++;
      fe[to] = entry;
    }
    /** @type {Record<string, any>} */
    const re = {};
    for (const [k, e] of Object.entries(doc.routes ?? {})) {
      if (goneRoutes.has(k)) { counts.removed++; continue; }
      if (routeTo.has(k)) { re[/** @type {string} */ (routeTo.get(k))] = { ...e, review: "path changed from " + k }; counts.flagged++; continue; }
      re[k] = e;
      counts.carried++;
    }
    if (!Object.keys(fe).length && !Object.keys(re).length) { removePath(path.join(dir, name)); continue; }
    const out = { ...doc, files: fe };
    if (Object.keys(re).length) out.routes = re;
    else delete out.routes;
    writeFileAtomic(path.join(dir, name), JSON.stringify(out, null, 2) + "\n");
  }
  return counts;
}

/** The blueprint path: plan.mjs and build.mjs, their output, the NEXT line. @param {string} root @param {string[]} pass */
function redrawBlueprint(root, pass) {
  const plan = run("plan.mjs", root, pass);
  const build = plan.ok ? run("build.mjs", root, pass) : { ok: false, out: "" };
  process.stdout.write(plan.out + build.out);
  process.stdout.write("NEXT  This map is a blueprint, redrawn from .tarvo/orvix/plan.json. Change the plan there (or map the real code with refresh.mjs --from-code), then open.mjs.\n");
  if (!plan.ok || !build.ok) process.exitCode = 1;
}

/** The report lines. @param {any} c @param {any} counts @param {number} total @param {number} routeCount @param {number} previous @param {{ ok: boolean, out: string }} build */
function report(c, counts, total, routeCount, previous, build) {
  const lines = ["FILES  " + total + " included: " + c.added.length + " new, " + c.edited.length + " edited, " + c.moved.length + " moved, " + c.deleted.length + " deleted",
    "ROUTES  " + routeCount + ": " + c.routes.new.length + " new, " + c.routes.moved.length + " moved, " + c.routes.removed.length + " removed",
    "DESCRIPTIONS  " + counts.carried + " carried over, " + counts.removed + " removed, " + counts.flagged + " flagged for review"];
  /** @type {Map<string, number>} */
  const byFolder = new Map();
  for (const p of c.added) byFolder.set(path.posix.dirname(p), (byFolder.get(path.posix.dirname(p)) ?? 0) + 1);
  const folders = [...byFolder].sort((a, b) => b[1] - a[1]).slice(0, 12);
  if (folders.length) lines.push("NEW FILES BY FOLDER  " + folders.map(([d, n]) => d + "/ (" + n + ")").join(", "));
  const buildLines = build.out.split("\n").filter((l) => /^(✗|!|  - |[A-Z][A-Z .]+ {2})/.test(l)).slice(0, 40);
  lines.push("BUILD  " + (build.ok ? "ok" : "failed"), ...buildLines.map((l) => "  " + l));
  const next = [];
  if (!build.ok) next.push("Fix the build errors above and run build.mjs.");
  if (/[1-9][\d,]* unassigned/.test(build.out)) next.push('Add globs in architecture.json for the new folders listed as "unassigned".');
  if (/DESCRIPTIONS {2}files (\d+)\/(\d+)/.test(build.out) && !/files (\d+)\/\1 · routes (\d+)\/\2/.test(build.out) || counts.flagged) next.push("Run describe.mjs and fill the new and flagged entries.");
  if (c.added.length + c.deleted.length > Math.max(20, 0.15 * previous)) next.push("Re-read the module summaries in architecture.json: the codebase changed a lot.");
  next.push("Mark the recent work (recent.mjs, then recent-work.json) and run build.mjs.");
  lines.push("NEXT", ...next.map((n, i) => "  " + (i + 1) + ". " + n));
  return lines;
}

/**
 * architecture.json as it stands, null when there is none. Anything else
 * that is not one JSON object (unreadable, a FIFO, past the bound, not
 * UTF-8, not JSON, a list or a text) fails the run: taken for no map, a
 * full run would be asked to write it anew, and spread into the object
 * written back below, a list or a text would be lost.
 * @param {string} file @param {string} root @returns {any}
 */
function existingArchitecture(file, root) {
  const again = "; fix it before running refresh.mjs again";
  const doc = existingMapJson(file, "architecture.json", again, root);
  if (doc === undefined) return null;
  if (typeof doc !== "object" || doc === null || Array.isArray(doc)) return fail("architecture.json must hold one JSON object" + again);
  return doc;
}

/** @param {string} root @param {Record<string, string | true>} o */
export function refresh(root, o) {
  const dir = mapFolderFor(root);
  const arch = existingArchitecture(path.join(dir, "architecture.json"), root);
  const graph = readJsonFile(path.join(dir, "graph.json"), { beneath: root });
  if (!graph || !arch) {
    process.stdout.write("No existing map here (.tarvo/orvix/graph.json + architecture.json). Do a full run instead.\n");
    return;
  }
  if (graph.meta?.blueprint && o["from-code"] !== true) return redrawBlueprint(root, []);
  prepareMapFolder(dir);
  if (!arch.language && graph.meta?.language && graph.meta.language !== "pt-BR") {
    writeFileAtomic(path.join(dir, "architecture.json"), JSON.stringify({ ...arch, language: graph.meta.language }, null, 2) + "\n");
  }
  const scanned = run("scan.mjs", root);
  if (!scanned.ok) {
    process.stderr.write(scanned.out);
    process.exitCode = 1;
    return;
  }
  const scan = readJsonFile(path.join(dir, ".cache", "scan.json"), { beneath: root }) ?? {};
  const now = includedFiles(scan, arch);
  const inc = new Set(now.map((f) => f.path));
  const c = compare(graph.files ?? [], now, graph.routes ?? [], (scan.routes ?? []).filter((/** @type {any} */ r) => inc.has(r.file)));
  const oldBy = new Map((graph.files ?? []).map((/** @type {any} */ f) => [f.p, f]));
  const newBy = new Map(now.map((f) => [f.path, f]));
  const from = new Map(c.moved.map((m) => [m.to, m.from]));
  const routesIn = (/** @type {any[]} */ rs, /** @type {string} */ p, /** @type {string} */ key) => rs.filter((r) => r[key] === p).map((r) => routeKey(r));
  const noteFor = (/** @type {string} */ p) => {
    const oldP = from.get(p) ?? p;
    const before = new Set(routesIn(graph.routes ?? [], oldP, "f"));
    const after = new Set(routesIn(scan.routes ?? [], p, "file"));
    return changeNote(oldBy.get(oldP), newBy.get(p), { added: [...after].filter((k) => !before.has(k)).length, removed: [...before].filter((k) => !after.has(k)).length });
  };
  const counts = reconcile(path.join(dir, "descriptions"), c, noteFor, root);
  writeFileAtomic(path.join(dir, ".cache", "changes.json"), JSON.stringify({
    since: graph.meta?.generatedAt ?? null, at: new Date().toISOString(),
    files: { new: c.added, edited: c.edited.filter((p) => !c.added.includes(p)), moved: c.moved, deleted: c.deleted },
    routes: { new: c.routes.new, removed: c.routes.removed, moved: c.routes.moved },
  }, null, 2) + "\n");
  const build = run("build.mjs", root);
  process.stdout.write(report(c, counts, now.length, (scan.routes ?? []).length, (graph.files ?? []).length, build).join("\n") + "\n");
}

async function main() {
  const { positional, options } = parseArgs(process.argv.slice(2));
  refresh(rootFrom(positional), options);
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) await runScript(main);
