// The command-line part of query.mjs (the look-up code stands above it):
//   node .tarvo/orvix/query.mjs overview | find "<words>" [--kind module|file|endpoint|symbol] [--limit n] | show <id> | path <fromId> <toId>
import { readFileSync as readMapFile } from "node:fs";

const QUERY_USAGE = 'usage: node .tarvo/orvix/query.mjs overview | find "<words>" [--kind module|file|endpoint|symbol] [--limit n] | show <id> | path <fromId> <toId>';
const QUERY_KINDS = ["module", "file", "endpoint", "symbol"];

/** Runs one look-up; answers the exit code. @param {string[]} argv */
function runQueryCli(argv) {
  const [command, ...rest] = argv;
  if (!["overview", "find", "show", "path"].includes(command)) {
    process.stdout.write(QUERY_USAGE + "\n");
    return command ? 1 : 0;
  }
  /** @type {Record<string, string>} */
  const opts = {};
  /** @type {string[]} */
  const words = [];
  for (let i = 0; i < rest.length; i++) {
    const m = /^--(kind|limit)(?:=(.*))?$/.exec(rest[i]);
    if (m) opts[m[1]] = m[2] ?? rest[++i] ?? "";
    else words.push(rest[i]);
  }
  const print = (/** @type {unknown} */ v) => process.stdout.write(JSON.stringify(v, null, 1) + "\n");
  try {
    const graph = JSON.parse(readMapFile(new URL("./graph.json", import.meta.url), "utf8"));
    const q = createGraphQuery(graph);
    if (opts.kind !== undefined && !QUERY_KINDS.includes(opts.kind)) throw new Error("--kind must be one of " + QUERY_KINDS.join(", "));
    if (command === "overview") print(q.overview());
    else if (command === "find") print(q.find(words.join(" "), opts.kind ?? null, opts.limit === undefined ? 15 : Number(opts.limit)));
    else if (command === "show") print(q.show(words[0] ?? ""));
    else print(q.path(words[0] ?? "", words[1] ?? ""));
    return 0;
  } catch (e) {
    print({ error: e instanceof Error ? e.message : String(e) });
    return 1;
  }
}

process.exitCode = runQueryCli(process.argv.slice(2));
