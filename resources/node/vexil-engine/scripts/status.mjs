// @ts-check
// What exists of a map here, from git and file metadata only (no scan).
//
//   node status.mjs [root]          a summary for the agent
//   node status.mjs [root] --json   one JSON line for the native side
//
// Never fails: a failure is the summary "status unavailable (...)" or the
// JSON defaults with `error`.
import { lstatSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

import {
  countCodeFiles, gitAsync, liveLock, mapFolderConflict, mapFolderFor, nonEmptyFile, parseArgs, readJsonFile, recordedRepoFolder, rootFrom,
} from "./lib/common.mjs";

/**
 * @typedef {{ commits: number, changedFiles: number }} Stale
 * @typedef {{ repo: string, sameCommit: boolean, changed: string[], uncommitted: number, known: boolean }} RepoStale
 * @typedef {{ tracked: string[], untracked: string[] }} Listing
 * @typedef {(abs: string) => Promise<Listing | null>} Lister
 */

export const DEFAULTS = Object.freeze({
  mapReady: false, updatedAt: null, blueprint: false, folderConflict: false, language: null, stale: null, health: null,
  codeFiles: 0, estimateMinutes: 1, generation: null,
});

const insideTarvo = (/** @type {string} */ p) => p === ".tarvo" || p.startsWith(".tarvo/");
const lines0 = (/** @type {string | null} */ out) => (out ? out.split("\0").filter(Boolean) : []);

/** The minutes a run is likely to take: an update by its changed files, a first map by its code files. */
export function estimateMinutes(/** @type {Stale | null} */ stale, /** @type {number} */ codeFiles) {
  const raw = stale ? 1 + stale.changedFiles / 20 : 2 + codeFiles / 40;
  return Math.max(1, Math.round(raw));
}

/**
 * One repository's files in a single git run (one walk of its folders):
 * those the index tracks and the untracked ones not ignored. Null when git
 * fails there.
 * @param {string} abs
 * @returns {Promise<Listing | null>}
 */
async function listRepo(abs) {
  const out = await gitAsync(["ls-files", "-z", "-t", "--cached", "--others", "--exclude-standard", "--full-name"], abs);
  if (out === null) return null;
  /** @type {Listing} */
  const listing = { tracked: [], untracked: [] };
  for (const entry of lines0(out)) (entry.startsWith("? ") ? listing.untracked : listing.tracked).push(entry.slice(2));
  return listing;
}

/**
 * listRepo once per repository for one status: the code-file count and the
 * staleness of the same repository share its walk.
 * @returns {Lister}
 */
function lister() {
  /** @type {Map<string, Promise<Listing | null>>} */
  const asked = new Map();
  return (abs) => {
    const key = path.resolve(abs);
    let listing = asked.get(key);
    if (!listing) asked.set(key, (listing = listRepo(key)));
    return listing;
  };
}

/** The files of a listing as discover takes them: each once, no folders (nested repositories). */
function filesOf(/** @type {Lister} */ list) {
  return async (/** @type {string} */ abs) => {
    const listing = await list(abs);
    if (!listing) return [];
    return [...new Set([...listing.tracked, ...listing.untracked])].filter((p) => p && !p.endsWith("/"));
  };
}

/**
 * How far one recorded repository is behind: its commits since the recorded
 * head and the files that differ, untracked ones included. Rewritten history
 * (a recorded head git no longer knows) counts every commit and every tracked
 * file. The uncommitted count (a status of its own) is taken only for the
 * summary.
 * @param {string} root
 * @param {{ path?: string, head?: string | null }} repo
 * @param {Lister} list
 * @param {boolean} withUncommitted
 */
async function repoStale(root, repo, list, withUncommitted) {
  const rel = typeof repo.path === "string" && repo.path !== "." ? repo.path : "";
  const abs = recordedRepoFolder(root, rel || ".");
  if (!abs) return null;
  const recorded = typeof repo.head === "string" && /^[0-9a-f]{40,64}$/.test(repo.head) ? repo.head : null;
  const [headOut, known, listing] = await Promise.all([
    gitAsync(["rev-parse", "HEAD"], abs),
    recorded ? gitAsync(["cat-file", "-e", recorded + "^{commit}"], abs) : Promise.resolve(null),
    list(abs),
  ]);
  const head = headOut?.trim() || null;
  if (!recorded || !head) return null;
  const stillKnown = known !== null;
  const [count, changed, dirty] = await Promise.all([
    // A map of this very commit has no commit since.
    head === recorded ? Promise.resolve("0") : gitAsync(["rev-list", "--count", stillKnown ? recorded + "..HEAD" : "HEAD"], abs),
    stillKnown ? gitAsync(["diff", "--name-only", "-z", "--no-renames", recorded], abs).then(lines0) : Promise.resolve(listing?.tracked ?? []),
    withUncommitted ? gitAsync(["status", "--porcelain", "-z", "--untracked-files=all"], abs) : Promise.resolve(null),
  ]);
  const toRoot = (/** @type {string} */ p) => (rel ? rel + "/" + p : p);
  const files = [...changed, ...(listing?.untracked ?? [])].map(toRoot).filter((p) => !insideTarvo(p));
  const uncommitted = lines0(dirty).filter((e) => /^.. /.test(e) && !insideTarvo(toRoot(e.slice(3)))).length;
  return { repo: rel || ".", sameCommit: head === recorded, known: stillKnown, commits: Number(count?.trim()) || 0, files, uncommitted };
}

/** The staleness of a built map over the repositories its graph recorded. */
async function staleOf(/** @type {string} */ root, /** @type {any} */ graph, /** @type {Lister} */ list, /** @type {boolean} */ withUncommitted) {
  const repos = Array.isArray(graph?.meta?.repos) ? graph.meta.repos : [];
  const per = (await Promise.all(repos.map((/** @type {any} */ r) => repoStale(root, r ?? {}, list, withUncommitted)))).filter((x) => x !== null);
  const changed = new Set(per.flatMap((r) => r.files));
  return { stale: { commits: per.reduce((s, r) => s + r.commits, 0), changedFiles: changed.size }, per };
}

/** The health counts of a graph: its summary, or counted from its issues. */
export function healthCounts(/** @type {any} */ graph) {
  const h = graph?.health;
  if (!h || typeof h !== "object") return null;
  const s = h.summary;
  if (s && typeof s === "object") return { important: Number(s.high) || 0, worth: Number(s.medium) || 0, minor: Number(s.low) || 0 };
  const issues = Array.isArray(h.issues) ? h.issues : [];
  const n = (/** @type {string} */ sev) => issues.filter((/** @type {any} */ i) => i?.severity === sev).length;
  return { important: n("high"), worth: n("medium"), minor: n("low") };
}

function regularFile(/** @type {string} */ file) {
  try {
    return lstatSync(file).isFile();
  } catch {
    return false;
  }
}

/** What the map folder holds, read once for both outputs; the summary also counts uncommitted files. */
async function inspect(/** @type {string} */ root, /** @type {boolean} */ forSummary) {
  const dir = mapFolderFor(root);
  const index = nonEmptyFile(path.join(dir, "index.html"));
  const graph = readJsonFile(path.join(dir, "graph.json"), { beneath: root });
  const arch = readJsonFile(path.join(dir, "architecture.json"), { beneath: root });
  const plan = regularFile(path.join(dir, "plan.json"));
  const blueprint = graph ? Boolean(graph.meta?.blueprint) : plan;
  const builtMap = Boolean(graph) && !blueprint;
  const list = lister();
  const [codeFiles, staleInfo] = await Promise.all([
    countCodeFiles(root, filesOf(list)), builtMap ? staleOf(root, graph, list, forSummary) : Promise.resolve(null),
  ]);
  return { dir, index, graph, arch, plan, blueprint, codeFiles, staleInfo };
}

/**
 * The JSON status: always the ten keys in their order.
 * @param {string} root
 */
export async function statusJson(root) {
  try {
    if (mapFolderConflict(mapFolderFor(root))) {
      const codeFiles = await countCodeFiles(root, filesOf(lister()));
      return { ...DEFAULTS, folderConflict: true, codeFiles, estimateMinutes: estimateMinutes(null, codeFiles) };
    }
    const s = await inspect(root, false);
    const lang = s.graph?.meta?.language ?? s.arch?.language;
    const stale = s.staleInfo?.stale ?? null;
    const lock = liveLock(s.dir);
    return {
      mapReady: Boolean(s.index), updatedAt: s.index ? Math.round(s.index.mtimeMs) : null, blueprint: s.blueprint, folderConflict: false,
      language: lang === "en" ? "en" : s.graph || s.arch ? "pt-BR" : null, stale, health: s.graph ? healthCounts(s.graph) : null,
      codeFiles: s.codeFiles, estimateMinutes: estimateMinutes(stale, s.codeFiles),
      generation: lock ? { running: true, startedAt: lock.startedAt, mode: lock.mode, phase: lock.phase } : null,
    };
  } catch (e) {
    return { ...DEFAULTS, error: e instanceof Error ? e.message : String(e) };
  }
}

const when = (/** @type {unknown} */ iso) => (typeof iso === "string" ? iso.replace("T", " ").replace(/:\d\d(\.\d+)?Z$/, " UTC") : "at an unknown time");

/** The summary for the agent. */
export async function statusText(/** @type {string} */ root) {
  try {
    if (mapFolderConflict(mapFolderFor(root))) {
      return "map folder conflict: .tarvo/orvix/ exists and is not an Orvix map; write the map elsewhere with --out <folder>.";
    }
    const s = await inspect(root, true);
    const g = s.graph;
    if (!g) {
      if (s.plan) return "a blueprint was started (plan.json) but never drawn: write architecture.json if it is missing, then run plan.mjs and build.mjs.";
      if (s.arch) return "architecture.json exists but was never built: run build.mjs.";
      return "none: no Orvix map here yet (fresh run).";
    }
    const files = Array.isArray(g.files) ? g.files.length : 0;
    const nodes = Array.isArray(g.nodes) ? g.nodes.length : 0;
    if (s.blueprint) {
      return "blueprint drawn " + when(g.meta?.generatedAt) + " from " + (g.meta?.blueprint?.source || "plan.json") + ": " + files +
        " planned files, " + nodes + " nodes. Change it by editing plan.json and architecture.json, then run refresh.mjs.";
    }
    const lines = ["map built " + when(g.meta?.generatedAt) + " covering " + files + " files, " + nodes + " nodes."];
    for (const r of s.staleInfo?.per ?? []) {
      const named = r.files.slice(0, 6).join(", ") + (r.files.length > 6 ? ", …" : "");
      lines.push("  repo " + r.repo + ": " + (r.sameCommit ? "same commit as the map" : r.known ? r.commits + " commit(s) since the map" : "history rewritten since the map") +
        "; " + r.files.length + " file(s) changed" + (r.files.length ? " (" + named + ")" : "") + "; " + r.uncommitted + " uncommitted");
    }
    lines.push("A map exists: update it with refresh.mjs (only changed files cost tokens) rather than starting over.");
    return lines.join("\n");
  } catch (e) {
    return "status unavailable (" + (e instanceof Error ? e.message : String(e)) + ")";
  }
}

async function main() {
  try {
    const { positional, options } = parseArgs(process.argv.slice(2));
    const root = rootFrom(positional);
    if (options.json === true) process.stdout.write(JSON.stringify(await statusJson(root)) + "\n");
    else process.stdout.write(await statusText(root) + "\n");
  } catch (e) {
    process.stdout.write(JSON.stringify({ ...DEFAULTS, error: e instanceof Error ? e.message : String(e) }) + "\n");
  }
  process.exitCode = 0;
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) await main();
