// The command-line part of query.mjs (the look-up code stands above it):
//   node .tarvo/orvix/query.mjs overview | find "<words>" [--kind module|file|endpoint|symbol] [--limit n] | show <id> | path <fromId> <toId>
import { closeSync as closeMapFile, constants as mapFileFlags, fstatSync as statMapFile, openSync as openMapFile,
  readSync as readMapBytes } from "node:fs";

const QUERY_USAGE = 'usage: node .tarvo/orvix/query.mjs overview | find "<words>" [--kind module|file|endpoint|symbol] [--limit n] | show <id> | path <fromId> <toId>';
const QUERY_KINDS = ["module", "file", "endpoint", "symbol"];

// The model of a large codebase stays far below this.
const QUERY_GRAPH_LIMIT = 256 * 1024 * 1024;

/**
 * graph.json's text: a regular file only, opened without waiting and read up
 * to the limit, so a FIFO or a link to /dev/zero in its place fails at once.
 * This file travels inside query.mjs alone, so the reader is its own.
 * @param {URL} file
 */
function readGraphText(file) {
  const fd = openMapFile(file, mapFileFlags.O_RDONLY | mapFileFlags.O_NONBLOCK);
  try {
    if (!statMapFile(fd).isFile()) throw new Error("graph.json is not a regular file");
    /** @type {Buffer[]} */
    const chunks = [];
    let total = 0;
    for (;;) {
      const chunk = Buffer.allocUnsafe(Math.min(65536, QUERY_GRAPH_LIMIT + 1 - total));
      const n = readMapBytes(fd, chunk, 0, chunk.length, null);
      if (n === 0) return Buffer.concat(chunks, total).toString("utf8");
      chunks.push(chunk.subarray(0, n));
      total += n;
      if (total > QUERY_GRAPH_LIMIT) throw new Error("graph.json is larger than " + QUERY_GRAPH_LIMIT + " bytes");
    }
  } finally {
    closeMapFile(fd);
  }
}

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
    const graph = JSON.parse(readGraphText(new URL("./graph.json", import.meta.url)));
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
