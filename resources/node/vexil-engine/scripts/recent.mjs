// @ts-check
// Prints the facts the agent needs to mark recent work on the map: what the
// last refresh found changed, each change tied to its card, the uncommitted
// changes and the recent commits. Read-only.
//
//   node recent.mjs [root] [--days <n>]
import path from "node:path";
import { pathToFileURL } from "node:url";

import { fail, git, mapFolderFor, parseArgs, readJsonFile, recordedRepoFolder, rootFrom, runScript } from "./lib/common.mjs";
import { routeKey } from "./lib/names.mjs";

const MAX_ROWS = 40;
const MAX_COMMITS = 20;
const FILES_PER_COMMIT = 8;

/** At most 40 rows, then "… +n more". @param {string[]} rows */
export function capped(rows) {
  return rows.length > MAX_ROWS ? [...rows.slice(0, MAX_ROWS), "… +" + (rows.length - MAX_ROWS) + " more"] : rows;
}

/** How a file or route shows on the map: its card's name and part, or "(not on the map)". @param {any} graph */
function cards(graph) {
  const nodes = new Map((graph.nodes ?? []).map((/** @type {any} */ n) => [n.id, n.label]));
  const files = new Map((graph.files ?? []).map((/** @type {any} */ f) => [f.p, f]));
  const routes = new Map((graph.routes ?? []).map((/** @type {any} */ r, /** @type {number} */ i) => [routeKey(r), { r, i }]));
  return {
    /** @param {string} p */
    file: (p) => {
      const f = files.get(p);
      return f ? p + "  → f:" + p + " \"" + (f.name || p) + "\" in " + (nodes.get(f.n) ?? f.n) : p + "  (not on the map)";
    },
    /** @param {string} k */
    route: (k) => {
      const hit = routes.get(k);
      return hit ? k + "  → r:" + hit.i + " \"" + (hit.r.name || k) + "\"" : k + "  (not on the map)";
    },
  };
}

/** The lines of changes.json. @param {any} changes @param {any} graph */
function changeLines(changes, graph) {
  if (!changes) return ["CHANGES  none recorded (no refresh since the last full run)"];
  const c = cards(graph);
  const f = changes.files ?? {};
  const r = changes.routes ?? {};
  const lines = ["CHANGES  since " + (changes.since ?? "the previous build") + " (from refresh.mjs)"];
  const group = (/** @type {string} */ title, /** @type {string[]} */ rows) => {
    if (rows.length) lines.push("  " + title + " (" + rows.length + ")", ...capped(rows).map((x) => "    " + x));
  };
  group("new files", (f.new ?? []).map(c.file));
  group("edited files", (f.edited ?? []).map(c.file));
  group("moved files", (f.moved ?? []).map((/** @type {any} */ m) => m.from + " → " + c.file(m.to)));
  group("deleted files", (f.deleted ?? []).map((/** @type {string} */ p) => p));
  group("new endpoints", (r.new ?? []).map(c.route));
  group("re-pathed endpoints", (r.moved ?? []).map((/** @type {any} */ m) => (typeof m === "string" ? c.route(m) : m.from + " → " + c.route(m.to))));
  group("removed endpoints", (r.removed ?? []).map((/** @type {string} */ k) => k));
  return lines;
}

/** The git log that commitRows reads: each commit a NUL, its head line and its files' names. @param {string} since */
export const LOG_ARGS = (since) =>
  ["log", "--no-merges", "-n", String(MAX_COMMITS), "--since=" + since, "--name-only", "--format=%x00%h %ad %s", "--date=short"];

const QUOTED_ESCAPES = /** @type {Record<string, number>} */ ({ a: 7, b: 8, t: 9, n: 10, v: 11, f: 12, r: 13, '"': 34, "\\": 92 });

/**
 * A file name as git quotes it (between double quotes, with C escapes and
 * octal bytes, for "é.txt" as much as for a tab) read back, unless the name
 * holds a control character, which would break the row: then git's form.
 * @param {string} name
 */
export function gitName(name) {
  if (name.length < 2 || !name.startsWith('"') || !name.endsWith('"')) return name;
  /** @type {number[]} */
  const bytes = [];
  for (let i = 1; i < name.length - 1; i++) {
    const code = name.charCodeAt(i);
    if (code > 0x7e) return name;  // git's quoting is ASCII
    if (name[i] !== "\\") {
      bytes.push(code);
      continue;
    }
    const next = name[++i];
    if (/^[0-3][0-7][0-7]$/.test(name.slice(i, i + 3))) {
      bytes.push(parseInt(name.slice(i, i + 3), 8));
      i += 2;
    } else if (next in QUOTED_ESCAPES) {
      bytes.push(QUOTED_ESCAPES[next]);
    } else {
      return name;
    }
  }
  const text = Buffer.from(bytes).toString("utf8");
  return /[\u0000-\u001f\u007f]/.test(text) ? name : text;
}

/**
 * One row per commit of a LOG_ARGS log: its head line ("<hash> <date>
 * <subject>"), then at most eight of its files in brackets, each as it is
 * named.
 * @param {string} log
 */
export function commitRows(log) {
  return log.split("\0").filter((b) => b.trim()).map((b) => {
    const [head, ...quoted] = b.split("\n").filter(Boolean);
    const files = quoted.map(gitName);
    const more = files.length > FILES_PER_COMMIT ? ", … +" + (files.length - FILES_PER_COMMIT) + " more" : "";
    return head + (files.length ? "  [" + files.slice(0, FILES_PER_COMMIT).join(", ") + more + "]" : "");
  });
}

/** Uncommitted changes and commits since a time, per recorded repository. @param {string} root @param {any} graph @param {string} since */
function repoLines(root, graph, since) {
  const lines = [];
  for (const repo of graph.meta?.repos ?? [{ path: "." }]) {
    const abs = recordedRepoFolder(root, repo.path ?? ".");
    if (!abs) continue;
    const status = (git(["status", "--porcelain=v1", "--untracked-files=all"], abs) ?? "").split("\n").filter((l) => l.trim() && !l.slice(3).startsWith(".tarvo/"));
    lines.push("REPO  " + (repo.path ?? "."), "  uncommitted (" + status.length + ")", ...capped(status).map((l) => "    " + l));
    const commits = commitRows(git(LOG_ARGS(since), abs) ?? "");
    lines.push("  commits since " + since + " (" + commits.length + ")", ...capped(commits).map((l) => "    " + l));
  }
  return lines;
}

/** The shape of recent-work.json to write, in the map language. @param {string} lang */
function shape(lang) {
  const pt = lang !== "en";
  const example = { tasks: [{ title: pt ? "Checkout mais rápido" : "Faster checkout", request: pt ? "o que foi pedido" : "what was asked", summary: pt ? "o que mudou, em uma ou duas frases" : "what changed, in one or two sentences", status: pt ? "feito" : "done", items: [{ ref: "f:src/cart/total.ts", change: "changed", note: pt ? "guarda os totais" : "caches totals" }] }] };
  return ["WRITE  .tarvo/orvix/recent-work.json (one task per request, usually 3 to 15 items; { \"tasks\": [] } when nothing was worked on), texts in " + (pt ? "pt-BR" : "en") + ":", JSON.stringify(example, null, 2), "Then run build.mjs."];
}

/** All the facts. @param {string} root @param {{ days?: number, now?: Date }} o */
export function recentFacts(root, o = {}) {
  const dir = mapFolderFor(root);
  const graph = readJsonFile(path.join(dir, "graph.json"), { beneath: root });
  if (!graph) fail("No .tarvo/orvix/graph.json. Run build.mjs first.");
  const recent = readJsonFile(path.join(dir, "recent-work.json"), { beneath: root });
  const changes = readJsonFile(path.join(dir, ".cache", "changes.json"), { beneath: root });
  const days = o.days ?? 7;
  const since = changes?.since ?? recent?.updatedAt ?? new Date((o.now ?? new Date()).getTime() - days * 86_400_000).toISOString();
  const tasks = Array.isArray(recent?.tasks) ? recent.tasks : null;
  return [
    "RECENT WORK FACTS for " + (graph.project?.name ?? graph.meta?.rootName ?? path.basename(root)),
    "CURRENT  " + (tasks ? "recent-work.json has " + tasks.length + " task(s)" + (recent.updatedAt ? ", updated " + recent.updatedAt : "") + ": " + tasks.map((/** @type {any} */ t) => t?.title).filter(Boolean).slice(0, 10).join("; ") : "no recent-work.json yet"),
    ...changeLines(changes, graph), ...repoLines(root, graph, since), ...shape(graph.meta?.language === "en" ? "en" : "pt-BR"),
  ];
}

async function main() {
  const { positional, options } = parseArgs(process.argv.slice(2));
  const days = typeof options.days === "string" && Number(options.days) > 0 ? Number(options.days) : 7;
  process.stdout.write(recentFacts(rootFrom(positional), { days }).join("\n") + "\n");
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) await runScript(main);
