// @ts-check
// Writes the worksheets the agent fills (one per chunk of a part of the map)
// and completes the description skeletons beside them. Run after build.mjs.
//
//   node describe.mjs [root] [--all] [--max-files <n>]
import path from "node:path";
import { pathToFileURL } from "node:url";

import { descriptionsShapeProblems } from "./lib/checks.mjs";
import { existingMapJson, fail, listMapFolder, makeFolder, mapFolderFor, parseArgs, prepareMapFolder, readJsonFile, removePath, rootFrom, runScript, writeFileAtomic } from "./lib/common.mjs";
import { routeKey } from "./lib/names.mjs";

const MAX_ROUTES = 100;
const NO_GRAPH = "No .tarvo/orvix/graph.json. Run build.mjs first.";

/**
 * Cuts a part's files (sorted by path) into chunks: a file starts a new chunk
 * when the current one holds `maxFiles` files or its routes would go past
 * 100; a chunk always takes at least one file.
 * @template {{ routes: number }} F
 * @param {F[]} files @param {number} maxFiles
 * @returns {F[][]}
 */
export function chunk(files, maxFiles) {
  /** @type {F[][]} */
  const out = [];
  /** @type {F[]} */
  let cur = [];
  let routes = 0;
  for (const f of files) {
    if (cur.length && (cur.length >= maxFiles || routes + f.routes > MAX_ROUTES)) {
      out.push(cur);
      cur = [];
      routes = 0;
    }
    cur.push(f);
    routes += f.routes;
  }
  if (cur.length) out.push(cur);
  return out;
}

/** The files needing work, grouped by part and chunked, each with its key. @param {any} graph @param {{ all: boolean, maxFiles: number }} o */
export function plan(graph, o) {
  /** @type {Map<string, number[]>} */
  const routesOf = new Map();
  // Lists are added to, never copied whole for each member they take.
  (graph.routes ?? []).forEach((/** @type {any} */ r, /** @type {number} */ i) => {
    const list = routesOf.get(r.f);
    if (list) list.push(i);
    else routesOf.set(r.f, [i]);
  });
  const needs = (/** @type {any} */ f) => o.all || f.auto || f.review || (routesOf.get(f.p) ?? []).some((i) => graph.routes[i].auto || graph.routes[i].review);
  /** @type {Map<string, any[]>} */
  const byPart = new Map();
  for (const f of graph.files ?? []) {
    if (!needs(f)) continue;
    const part = String(f.n ?? "unassigned");
    const item = { file: f, routes: (routesOf.get(f.p) ?? []).length, routeIdx: routesOf.get(f.p) ?? [] };
    const list = byPart.get(part);
    if (list) list.push(item);
    else byPart.set(part, [item]);
  }
  const sheets = [];
  for (const [part, list] of [...byPart].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0))) {
    list.sort((a, b) => (a.file.p < b.file.p ? -1 : 1));
    const chunks = chunk(list, o.maxFiles);
    chunks.forEach((c, i) => sheets.push({ key: chunks.length > 1 ? part + "--" + (i + 1) : part, part, items: c }));
  }
  return sheets;
}

/**
 * The five parts each file uses or is used by most, counted in one pass over
 * the links (a pass for each file cost the square of the map).
 * @param {any} graph
 * @returns {(file: string) => { uses: string, usedBy: string }}
 */
function neighbours(graph) {
  const partOf = new Map((graph.files ?? []).map((/** @type {any} */ f) => [f.p, f.n]));
  const side = (/** @type {string} */ id) => (id.startsWith("f:") ? partOf.get(id.slice(2)) ?? "unassigned" : id.slice(2));
  /** @type {Map<string, Record<string, Map<string, number>>>} */
  const byFile = new Map();
  const add = (/** @type {string} */ id, /** @type {"uses" | "usedBy"} */ way, /** @type {string} */ other, /** @type {number} */ w) => {
    if (!id.startsWith("f:")) return;
    let counts = byFile.get(id.slice(2));
    if (!counts) byFile.set(id.slice(2), (counts = { uses: new Map(), usedBy: new Map() }));
    counts[way].set(side(other), (counts[way].get(side(other)) ?? 0) + w);
  };
  for (const l of graph.links ?? []) {
    if (typeof l.a !== "string" || typeof l.b !== "string" || l.a === l.b) continue;
    add(l.a, "uses", l.b, l.w ?? 1);
    add(l.b, "usedBy", l.a, l.w ?? 1);
  }
  const top = (/** @type {Map<string, number> | undefined} */ m) => [...(m ?? [])].sort((a, b) => b[1] - a[1]).slice(0, 5).map(([p, n]) => p + " ×" + n).join(", ");
  return (file) => ({ uses: top(byFile.get(file)?.uses), usedBy: top(byFile.get(file)?.usedBy) });
}

/** One worksheet's text. @param {any} graph @param {any} sheet @param {ReturnType<typeof neighbours>} neighboursOf */
function worksheet(graph, sheet, neighboursOf) {
  const node = (graph.nodes ?? []).find((/** @type {any} */ n) => n.id === sheet.part);
  const lang = graph.meta?.language === "en" ? "English" : "Brazilian Portuguese (pt-BR)";
  const audience = graph.meta?.audience === "developers" ? "developers" : "everyone (plain words, no jargon)";
  const lines = [
    "# Worksheet " + sheet.key + ": " + (node?.label ?? sheet.part), "",
    "Audience: " + audience + ". Write every name and description in " + lang + "; keep paths and keys as they are.",
    node?.summary ? "Part summary: " + node.summary : "", "",
    "Write into .tarvo/orvix/descriptions/" + sheet.key + ".json (an entry kept in another descriptions file is edited where it is). Fill name and description for every entry below; never add, remove or rename keys; delete `review` once the text is right. See references/writing-descriptions.md.", "",
  ];
  for (const it of sheet.items) {
    const f = it.file;
    lines.push("## " + f.p, "- " + (f.loc ?? 0) + " lines of code, " + (f.l ?? "unknown"));
    if (f.review) lines.push("- REVIEW (current name: " + (f.name || "none") + "): " + f.review);
    if (f.doc) lines.push("- doc: " + String(f.doc).split("\n")[0].slice(0, 300));
    const defs = (f.s ?? []).slice(0, 12).map((/** @type {any[]} */ s) => s[1] + " " + s[0]);
    if (defs.length) lines.push("- defines: " + defs.join(", ") + ((f.s ?? []).length > 12 ? ", …" : ""));
    const nb = neighboursOf(f.p);
    if (nb.uses) lines.push("- uses: " + nb.uses);
    if (nb.usedBy) lines.push("- used by: " + nb.usedBy);
    for (const i of it.routeIdx) {
      const r = graph.routes[i];
      const mark = r.review ? "REVIEW: " + r.review : r.auto ? "NEW" : "described";
      lines.push("- route " + routeKey(r) + (r.h ? " → " + r.h : "") + (r.doc ? " — " + String(r.doc).split("\n")[0].slice(0, 200) : "") + " [" + mark + "]");
    }
    lines.push("");
  }
  return lines.filter((l, i, a) => !(l === "" && a[i - 1] === "")).join("\n");
}

/** Every key already held by some descriptions file in `dir`, read beneath `root`. @param {string} dir @param {string} root */
function heldKeys(dir, root) {
  const held = { files: new Set(), routes: new Set() };
  let names = [];
  try {
    names = listMapFolder(dir, root).filter((n) => n.endsWith(".json"));
  } catch {}
  for (const n of names) {
    const d = readJsonFile(path.join(dir, n), { beneath: root });
    for (const k of Object.keys(d?.files ?? {})) held.files.add(k);
    for (const k of Object.keys(d?.routes ?? {})) held.routes.add(k);
  }
  return held;
}

/**
 * A sheet's descriptions file as it stands, {} when there is none. Anything
 * else that cannot be read as one (unreadable, a FIFO, a link, past the
 * bound, not UTF-8, not JSON, of another shape) fails the run, so that it is
 * never written over.
 * @param {string} file @param {string} key @param {string} root @returns {any}
 */
function existingSkeleton(file, key, root) {
  const again = "; fix it before running describe.mjs again";
  const doc = existingMapJson(file, "descriptions/" + key + ".json", again, root);
  if (doc === undefined) return {};
  const problems = descriptionsShapeProblems(doc);
  if (problems.length) fail("descriptions/" + key + ".json " + problems[0] + again);
  return doc;
}

/**
 * Writes the skeleton of a sheet into `dir` beneath `root`, keeping every existing entry.
 * @param {string} dir @param {string} root @param {any} graph @param {any} sheet @param {{ files: Set<string>, routes: Set<string> }} held
 */
function skeleton(dir, root, graph, sheet, held) {
  const file = path.join(dir, sheet.key + ".json");
  const doc = existingSkeleton(file, sheet.key, root);
  const files = { ...(doc.files ?? {}) };
  const routes = { ...(doc.routes ?? {}) };
  for (const it of sheet.items) {
    const f = it.file;
    if (!(f.p in files) && !held.files.has(f.p)) files[f.p] = { name: f.name ?? "", description: f.auto ? "" : f.d ?? "" };
    for (const i of it.routeIdx) {
      const r = graph.routes[i];
      const k = routeKey(r);
      if (!(k in routes) && !held.routes.has(k)) routes[k] = { name: r.name ?? "", description: r.auto ? "" : r.d ?? "" };
    }
  }
  const out = { ...doc, files };
  if (Object.keys(routes).length) out.routes = routes;
  else delete out.routes;
  writeFileAtomic(file, JSON.stringify(out, null, 2) + "\n");
}

/** The whole run; answers the printed lines. @param {string} root @param {{ all?: boolean, maxFiles?: number }} o */
export function describe(root, o = {}) {
  const dir = mapFolderFor(root);
  const graph = readJsonFile(path.join(dir, "graph.json"), { beneath: root });
  if (!graph) fail(NO_GRAPH);
  prepareMapFolder(dir);
  const sheetsDir = path.join(dir, ".cache", "worksheets");
  removePath(sheetsDir, { recursive: true });
  makeFolder(sheetsDir);
  const sheets = plan(graph, { all: Boolean(o.all), maxFiles: o.maxFiles ?? 40 });
  if (!sheets.length) return ["✓ Every file and route already has a description. Use --all to regenerate worksheets for everything."];
  const descDir = path.join(dir, "descriptions");
  const held = heldKeys(descDir, root);
  const neighboursOf = neighbours(graph);
  const lines = ["WORKSHEETS  " + sheets.length + " in .tarvo/orvix/.cache/worksheets/ (key, files, routes, lines, part)"];
  for (const s of sheets) {
    writeFileAtomic(path.join(sheetsDir, s.key + ".md"), worksheet(graph, s, neighboursOf));
    skeleton(descDir, root, graph, s, held);
    const loc = s.items.reduce((/** @type {number} */ n, /** @type {any} */ it) => n + (it.file.loc ?? 0), 0);
    const routes = s.items.reduce((/** @type {number} */ n, /** @type {any} */ it) => n + it.routes, 0);
    lines.push("  " + s.key + "  " + s.items.length + " files, " + routes + " routes, " + loc + " lines  (" + s.part + ")");
  }
  lines.push("NEXT  fill every .tarvo/orvix/descriptions/<key>.json entry from its worksheet (over about 150 files: split the worksheets across parallel sub-agents of 100 to 150 files), then run build.mjs until DESCRIPTIONS reads 100%.");
  return lines;
}

async function main() {
  const { positional, options } = parseArgs(process.argv.slice(2));
  const max = options["max-files"];
  const maxFiles = typeof max === "string" && Number(max) >= 1 ? Math.floor(Number(max)) : 40;
  process.stdout.write(describe(rootFrom(positional), { all: options.all === true, maxFiles }).join("\n") + "\n");
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) await runScript(main);
