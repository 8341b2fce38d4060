// @ts-check
// Checks what the agent wrote (architecture.json, descriptions/, recent work)
// against the scan, assigns every file to one part, attaches the links, adds
// the health check and the screens, and writes the map: graph.json, the
// self-contained index.html, query.mjs and serve.mjs. Nothing is written
// until every check passes.
//
//   node build.mjs [root] [--arch <file>] [--scan <file>] [--out <dir>] [--check] [--artifact]
//                  [--claude-md] [--no-claude-md] [--agent <name>]
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { agentFor } from "./lib/agent.mjs";
import { buildPlanHealth } from "./lib/blueprint.mjs";
import { writeClaudeMd } from "./lib/claudemd.mjs";
import { CONFLICT_TEXT, fail, mapFolderConflict, mapFolderFor, parseArgs, prepareMapFolder, readMapBytes, rootFrom, runScript, toPosix, writeFileAtomic } from "./lib/common.mjs";
import { buildHealth, withDismissed } from "./lib/health.mjs";
import { buildModel, mapLanguage } from "./lib/model.mjs";
import { assemblePage } from "./lib/page.mjs";
import { listBeneath } from "./lib/readBeneath.mjs";
import { buildScreens } from "./lib/screens.mjs";

export { agentFor };
export const ENGINE_DIR = fileURLToPath(new URL("..", import.meta.url));
export const CLI_MARK = "// ---- cli ----";
const MAX_WARNINGS = 40;
const EMPTY_HEALTH = { summary: { high: 0, medium: 0, low: 0 }, issues: [] };

/**
 * @typedef {{ root: string, out?: string, arch?: string, scan?: string, check?: boolean, artifact?: boolean,
 *   claudeMd?: boolean, noClaudeMd?: boolean, agent?: string, env?: Record<string, string | undefined>, now?: Date }} BuildOptions
 * @typedef {{ code: number, out: string[], err: string[] }} BuildResult
 */

/** query.mjs as a build writes it: the look-up code, the cli mark, the command-line part. */
export function queryScript() {
  const assets = path.join(ENGINE_DIR, "assets");
  return readFileSync(path.join(assets, "graph-query.js"), "utf8").replace(/\s*$/, "\n") + CLI_MARK + "\n" + readFileSync(path.join(assets, "query-cli.mjs"), "utf8");
}

/** A path as shown: relative to the working folder when inside it. */
function shown(/** @type {string} */ p) {
  const rel = path.relative(process.cwd(), p);
  return toPosix(rel && !rel.startsWith("..") && !path.isAbsolute(rel) ? rel : p);
}

/**
 * A file of the map as text, never through a link at its name: one in the
 * map folder `outDir` is read beneath it, so that a link on the way
 * (`.cache`, `descriptions`) never leads out of it either; one named
 * elsewhere (--scan, --arch) is read where it is.
 */
function mapText(/** @type {string} */ file, /** @type {string} */ outDir) {
  const rel = path.relative(outDir, file);
  const within = rel !== "" && !rel.startsWith("..") && !path.isAbsolute(rel);
  return readMapBytes(file, { beneath: within ? outDir : undefined }).toString("utf8");
}

/** A JSON file the map server or the agent keeps: null when missing, { error } when invalid. */
function readOptionalJson(/** @type {string} */ file, /** @type {string} */ label, /** @type {string} */ outDir) {
  let text;
  try {
    text = mapText(file, outDir);
  } catch {
    return null;
  }
  try {
    return { data: JSON.parse(text) };
  } catch (e) {
    return { error: label + " is not valid JSON (" + (e instanceof Error ? e.message : String(e)) + "); ignored" };
  }
}

/** Every descriptions/*.json of the map folder, parsed or with its error; none where the folder is a link. */
function readDescriptions(/** @type {string} */ outDir) {
  const dir = path.join(outDir, "descriptions");
  let names = [];
  try {
    names = listBeneath(outDir, "descriptions").filter((n) => n.endsWith(".json"));
  } catch {
    return [];
  }
  return names.map((name) => {
    const rel = shown(path.join(dir, name));
    try {
      return { name, rel, data: JSON.parse(mapText(path.join(dir, name), outDir)) };
    } catch (e) {
      return { name, rel, error: "is not valid JSON: " + (e instanceof Error ? e.message : String(e)) };
    }
  });
}

/**
 * The scan and the architecture file, or the script's failure. Like every
 * file of the map read here, never through a link at its name: a link a
 * cloned project holds there leads anywhere, and what it leads to would be
 * written into the project's map.
 */
function readInputs(/** @type {string} */ root, /** @type {string} */ scanFile, /** @type {string} */ archFile, /** @type {string} */ outDir) {
  let scanText;
  try {
    scanText = mapText(scanFile, outDir);
  } catch {
    return fail("No scan at " + shown(scanFile) + ". Run: node " + path.join(ENGINE_DIR, "scripts", "scan.mjs") + ' "' + root + '"');
  }
  let scan;
  try {
    scan = JSON.parse(scanText);
  } catch (e) {
    return fail("scan.json is not valid JSON: " + (e instanceof Error ? e.message : String(e)));
  }
  let archText;
  try {
    archText = mapText(archFile, outDir);
  } catch (e) {
    // Only a missing file is one to write: anything else there is the
    // user's to look at, never to be written anew.
    if (/** @type {NodeJS.ErrnoException} */ (e).code !== "ENOENT") {
      return fail("architecture.json could not be read (" + (e instanceof Error ? e.message : String(e)) + ")");
    }
    return fail("No architecture file at " + shown(archFile) + ". Write it first (see references/schema.md).");
  }
  try {
    return { scan, arch: JSON.parse(archText) };
  } catch (e) {
    return fail("architecture.json is not valid JSON: " + (e instanceof Error ? e.message : String(e)));
  }
}

const fmt = (/** @type {number} */ n) => String(n).replace(/\B(?=(\d{3})+$)/g, ",");
const pct = (/** @type {number} */ a, /** @type {number} */ b) => (b ? Math.round((a / b) * 1000) / 10 : 0);

/** The report of the checks: warnings, ASSIGNMENT, LINKS and DESCRIPTIONS. */
export function checkReport(/** @type {any} */ graph, /** @type {any} */ info, /** @type {string[]} */ warnings) {
  const lines = [];
  if (warnings.length) {
    lines.push("! " + warnings.length + " warning(s)" + (warnings.length > MAX_WARNINGS ? " (first " + MAX_WARNINGS + ")" : "") + ":");
    for (const w of warnings.slice(0, MAX_WARNINGS)) lines.push("  - " + w);
  }
  /** @type {Map<string, number>} */
  const cats = new Map();
  for (const f of info.files) cats.set(f.category, (cats.get(f.category) ?? 0) + 1);
  const total = graph.files.length;
  lines.push("ASSIGNMENT  " + fmt(total) + " files (" + [...cats].map(([c, n]) => c + " " + fmt(n)).join(", ") + "), " + fmt(info.unassigned) + " unassigned (" + pct(info.unassigned, total) + "%)");
  for (const n of graph.nodes.filter((/** @type {any} */ n) => !n.parent)) {
    lines.push("  " + n.id + "  " + fmt(n.stats.files) + " files, " + fmt(n.stats.loc) + " lines, " + n.kind);
  }
  /** @type {Map<string, number>} */
  const folders = new Map();
  for (const f of graph.files) if (f.n === "unassigned") folders.set(path.posix.dirname(f.p), (folders.get(path.posix.dirname(f.p)) ?? 0) + 1);
  const largest = [...folders].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1)).slice(0, 15);
  if (largest.length) lines.push("  largest unassigned folders: " + largest.map(([d, n]) => d + "/ (" + n + ")").join(", "));
  /** @type {Map<string, number>} */
  const kinds = new Map();
  for (const l of graph.links) kinds.set(l.k, (kinds.get(l.k) ?? 0) + 1);
  lines.push("LINKS  " + fmt(graph.links.length) + (kinds.size ? " (" + [...kinds].sort((a, b) => b[1] - a[1]).map(([k, n]) => k + " " + fmt(n)).join(", ") + ")" : ""));
  const d = info.described;
  const ratio = (/** @type {number[]} */ p) => p[0] + "/" + p[1];
  lines.push("DESCRIPTIONS  files " + ratio(d.files) + " · routes " + ratio(d.routes) + " · modules " + ratio(d.modules) + (d.review ? "  (" + d.review + " to review)" : ""));
  if (d.noSummary.length) lines.push("  modules without a summary: " + d.noSummary.slice(0, 20).join(", "));
  if (d.files[0] < d.files[1] || d.routes[0] < d.routes[1] || d.review) lines.push("  next: run describe.mjs and fill the skeletons it writes, then build again");
  return lines;
}

/** The health result (or the design review) with dismissals folded in; a failure is a warning and an empty result. */
function healthOf(/** @type {any} */ graph, /** @type {any} */ scan, /** @type {any} */ arch, /** @type {string} */ root, /** @type {string} */ lang, /** @type {any} */ dismissed, /** @type {string[]} */ notes) {
  let health;
  try {
    health = scan.blueprint ? buildPlanHealth({ graph, scan, lang }) : buildHealth({ graph, scan, arch, root, lang });
  } catch (e) {
    notes.push("health check failed (" + (e instanceof Error ? e.message : String(e)) + "); the map has no health panel this time");
    health = { ...EMPTY_HEALTH, ...(scan.blueprint ? { review: true } : {}) };
  }
  if (dismissed?.error) notes.push(dismissed.error);
  const list = Array.isArray(dismissed?.data?.dismissed) ? dismissed.data.dismissed : [];
  return withDismissed(health, list);
}

/** The model written to graph.json. */
function finishGraph(/** @type {any} */ model, /** @type {any} */ scan, /** @type {any} */ arch, /** @type {{ lang: string, agent: string, now: Date, unassigned: number }} */ o) {
  const meta = {
    generatedAt: o.now.toISOString(), scanAt: scan.generatedAt ?? null, rootName: scan.rootName ?? "", root: scan.root ?? null,
    audience: arch.audience === "developers" ? "developers" : "everyone", agent: o.agent, language: o.lang,
    ...(scan.blueprint ? { blueprint: { source: scan.blueprint.source ?? "", stack: scan.blueprint.stack ?? [], assumptions: scan.blueprint.assumptions ?? [], questions: scan.blueprint.questions ?? [] } } : {}),
    repos: (scan.repos ?? []).map((/** @type {any} */ r) => ({ path: r.path, name: r.name, branch: r.branch ?? null, head: r.head ?? null, remote: r.remote ?? null })),
    counts: { files: model.files.length, loc: model.files.reduce((/** @type {number} */ s, /** @type {any} */ f) => s + f.loc, 0), unassigned: o.unassigned },
  };
  const { recent, ...rest } = model;
  return { schema: "vexil/graph@1", meta, project: arch.project, ...rest, ...(recent ? { recent } : {}), health: EMPTY_HEALTH, screens: [] };
}

/**
 * The whole build; returns what it printed and its exit code.
 * @param {BuildOptions} o
 * @returns {BuildResult}
 */
export function runBuild(o) {
  const root = o.root;
  const outDir = o.out ?? mapFolderFor(root);
  const archFile = o.arch ?? path.join(outDir, "architecture.json");
  const scanFile = o.scan ?? path.join(outDir, ".cache", "scan.json");
  if (mapFolderConflict(outDir)) fail(CONFLICT_TEXT);
  const { scan, arch } = readInputs(root, scanFile, archFile, outDir);
  const model = buildModel({
    scan, arch, archFile: shown(archFile), descriptions: readDescriptions(outDir),
    recent: readOptionalJson(path.join(outDir, "recent-work.json"), "recent-work.json", outDir),
    customFlows: readOptionalJson(path.join(outDir, "custom-flows.json"), "custom-flows.json", outDir),
  });
  /** @type {BuildResult} */
  const res = { code: 0, out: [], err: [] };
  if (model.graph && model.info) res.out.push(...checkReport(model.graph, model.info, model.warnings));
  else if (model.warnings.length) res.out.push(...model.warnings.map((w) => "! " + w));
  if (model.errors.length) {
    /** @type {Map<string, string[]>} */
    const byFile = new Map();
    for (const e of model.errors) {
      const list = byFile.get(e.file);
      if (list) list.push(e.message);
      else byFile.set(e.file, [e.message]);
    }
    for (const [file, list] of byFile) res.err.push("✗ " + list.length + " error(s) in " + file + ":", ...list.map((m) => "  - " + m));
    res.out.push("Fix the errors above and run build again.");
    res.code = 1;
    return res;
  }
  if (o.check) return res;
  writeMap(o, { root, outDir, scan, arch, model, res });
  return res;
}

/** Steps 8 and 9: health, screens, the files, and the closing lines. */
function writeMap(/** @type {BuildOptions} */ o, /** @type {{ root: string, outDir: string, scan: any, arch: any, model: any, res: BuildResult }} */ c) {
  const { root, outDir, scan, arch, res } = c;
  const info = c.model.info;
  const { lang, from } = mapLanguage(arch, scan);
  const agent = agentFor(o.agent, o.env ?? process.env);
  const blueprint = Boolean(scan.blueprint);
  const graph = finishGraph(c.model.graph, scan, arch, { lang, agent, now: o.now ?? new Date(), unassigned: info.unassigned });
  /** @type {string[]} */
  const notes = [];
  const dismissed = readOptionalJson(path.join(outDir, "health-dismissed.json"), "health-dismissed.json", outDir);
  if (!blueprint) graph.health = healthOf(graph, scan, arch, root, lang, dismissed, notes);
  try {
    graph.screens = buildScreens({ graph, scan, root, lang });
  } catch (e) {
    notes.push("screen detection failed (" + (e instanceof Error ? e.message : String(e)) + "); no screens this time");
  }
  if (blueprint) graph.health = healthOf(graph, scan, arch, root, lang, dismissed, notes);
  const gitWarning = prepareMapFolder(outDir);
  writeFileAtomic(path.join(outDir, "graph.json"), JSON.stringify(graph));
  const projectName = String(arch.project?.name ?? scan.rootName ?? "");
  const page = assemblePage({ engineDir: ENGINE_DIR, model: graph, projectName });
  const indexFile = path.join(outDir, "index.html");
  writeFileAtomic(indexFile, page);
  if (o.artifact) writeFileAtomic(path.join(outDir, "artifact.html"), assemblePage({ engineDir: ENGINE_DIR, model: artifactModel(graph), projectName }));
  const assets = path.join(ENGINE_DIR, "assets");
  writeFileAtomic(path.join(outDir, "query.mjs"), queryScript());
  writeFileAtomic(path.join(outDir, "serve.mjs"), readFileSync(path.join(assets, "serve.mjs")));
  if (blueprint) writeFileAtomic(path.join(outDir, ".cache", "skill.json"), JSON.stringify({ dir: ENGINE_DIR }, null, 2) + "\n");
  res.out.push(...notes.map((n) => "! " + n), ...closingLines({ o, graph, info, lang, from, agent, blueprint, root, outDir, gitWarning, indexFile, size: Buffer.byteLength(page) }));
}

/** The model of an artifact: no machine path, the agent "claude", dismissals without reasons. */
export function artifactModel(/** @type {any} */ graph) {
  const health = graph.health?.dismissed ? { ...graph.health, dismissed: graph.health.dismissed.map((/** @type {any} */ d) => ({ id: d.id, ...(d.at ? { at: d.at } : {}) })) } : graph.health;
  return { ...graph, meta: { ...graph.meta, root: null, agent: "claude" }, health };
}

/** @param {{ o: BuildOptions, graph: any, info: any, lang: string, from: string, agent: string, blueprint: boolean, root: string, outDir: string, gitWarning: string | null, indexFile: string, size: number }} c */
function closingLines(c) {
  const lines = [];
  const h = c.graph.health;
  lines.push((c.blueprint ? "DESIGN REVIEW  " : "HEALTH  ") + h.summary.high + " important · " + h.summary.medium + " worth fixing · " + h.summary.low + " minor");
  const hidden = new Set((h.dismissed ?? []).map((/** @type {any} */ d) => d.id));
  for (const i of h.issues.filter((/** @type {any} */ i) => i.severity !== "low" && !hidden.has(i.id)).slice(0, 8)) lines.push("  " + (i.severity === "high" ? "!! " : "! ") + i.title);
  lines.push("LANGUAGE  " + c.lang + (c.from === "plan" ? " (from plan.json)" : c.from === "default" ? '  (not set: add "language": "pt-BR" or "en" to architecture.json)' : ""));
  lines.push("SCREENS  " + c.graph.screens.length + " detected");
  const r = c.graph.recent;
  if (r) lines.push("RECENT WORK  " + new Set(r.items.map((/** @type {any} */ i) => i.id)).size + " card(s) highlighted across " + new Set(r.items.map((/** @type {any} */ i) => i.task)).size + " task(s)");
  else lines.push("RECENT WORK  none highlighted" + (c.info.recentMissing ? " (no recent-work.json)" : ""));
  if (c.agent === "codex") lines.push("AGENT  codex (the map's prompts name Codex)");
  if (c.blueprint) lines.push("BLUEPRINT  planned, not built yet: drawn from .tarvo/orvix/plan.json");
  else if (c.agent !== "codex" && !c.o.noClaudeMd) lines.push("CLAUDE.LOCAL.MD  " + writeClaudeMd(c.root, c.outDir, { add: Boolean(c.o.claudeMd) }));
  lines.push(c.gitWarning ? "GIT  ! " + c.gitWarning : "GIT  .tarvo/orvix/ is kept out of git (it ignores itself)");
  lines.push("✓ wrote " + shown(c.indexFile) + " (" + Math.max(1, Math.round(c.size / 1024)) + " KB) and graph.json");
  const share = pct(c.info.unassigned, c.graph.files.length);
  if (share > 10) lines.push('! ' + share + '% of the files are unassigned: add nodes or globs to architecture.json until "unassigned" is under about 10%.');
  return lines;
}

async function main() {
  const { positional, options } = parseArgs(process.argv.slice(2));
  const root = rootFrom(positional);
  const file = (/** @type {string} */ k) => {
    const v = options[k];
    if (v === true) fail("--" + k + " needs a path");
    return typeof v === "string" ? path.resolve(process.cwd(), v) : undefined;
  };
  const res = runBuild({
    root, out: file("out"), arch: file("arch"), scan: file("scan"), check: options.check === true, artifact: options.artifact === true,
    claudeMd: options["claude-md"] === true, noClaudeMd: options["no-claude-md"] === true,
    agent: typeof options.agent === "string" ? options.agent : undefined,
  });
  if (res.out.length) process.stdout.write(res.out.join("\n") + "\n");
  if (res.err.length) process.stderr.write(res.err.join("\n") + "\n");
  process.exitCode = res.code;
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) await runScript(main);
