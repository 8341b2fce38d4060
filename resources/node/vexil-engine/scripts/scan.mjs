// @ts-check
// Reads a codebase and writes .tarvo/orvix/.cache/scan.json: every file with
// its category, language, size and lines; imports, symbols, routes and calls;
// imports resolved to files or packages; routes given their full paths;
// calls matched to routes; hosts; per-file health findings and screen hints.
// Prints a compact summary for the agent. A file never fails the scan.
//
//   node scan.mjs [root] [--out <file>] [--include-worktrees] [--max-file-kb <n>]
import { createHash } from "node:crypto";
import { statSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { deserialize, serialize } from "node:v8";

import { readBounded } from "./lib/boundedRead.mjs";
import { discover, fail, makeMapFolder, mapFolderFor, parseArgs, rootFrom, runScript, toPosix, trackedWarningBeside, writeFileAtomicPieces } from "./lib/common.mjs";
import { blankComments, callablePath, literalCallsOf } from "./lib/extract.mjs";
import { runPool, spareCores, startWorkers } from "./lib/pool.mjs";
import { readTextBeneath } from "./lib/readBeneath.mjs";
import { configText, createResolver, earlyLinker, resolveImports } from "./lib/resolve.mjs";
import { matchCalls, resolveRoutes } from "./lib/routes.mjs";
import {
  boundFolder, engineFingerprint, loadRecords, mapRecordFor, recordBytes, recordsFileFor, recordsFolder, saveRecords, saveRecordsAside, startRecordsWriter,
} from "./lib/scanCache.mjs";
import { LATE_FIELDS, scanFile, sha12, symbolNamesText } from "./lib/scanFile.mjs";

export { countLinesChunked, countLoc } from "./lib/scanFile.mjs";

export const DEFAULT_MAX_FILE_KB = 2048;
/** Files that make a worker thread worth its start (tens of milliseconds); below two workers' worth the work stays here. */
export const POOL_FILES_PER_WORKER = 250;
const WORKER = new URL("./lib/scanWorker.mjs", import.meta.url);

/**
 * @typedef {import("./lib/scanFile.mjs").ScanFile} ScanFile
 * @typedef {import("./lib/scanFile.mjs").WorkFile} WorkFile
 * @typedef {import("./lib/scanFile.mjs").Listed} Listed
 * @typedef {import("./lib/scanFile.mjs").FileResult & { blob?: ArrayBuffer, late?: import("./lib/scanFile.mjs").LateText }} WireResult
 */

/** A kept record that is what the scan of this file would give, or null. */
function recordOf(/** @type {Uint8Array | undefined} */ blob, /** @type {Listed} */ listed) {
  if (!blob) return null;
  try {
    const f = deserialize(blob);
    if (!f || typeof f !== "object" || f.path !== listed.path || typeof f.category !== "string" || typeof f.loc !== "number") return null;
    f.repo = listed.repo;
    return /** @type {WorkFile} */ (f);
  } catch {
    return null;
  }
}

/**
 * @typedef {{ files: () => WorkFile[], settle: () => void, inputs: (engine: string, extra: string) => string,
 *   keys: () => [string, string][], early: (f: WorkFile) => import("./lib/resolve.mjs").LocalLinks | undefined,
 *   saved: () => Promise<boolean> }} FileStage
 */

/** The texts a worker made of a file, for the file read and for the file published. @type {WeakMap<object, import("./lib/scanFile.mjs").LateText>} */
const lateText = new WeakMap();

/**
 * The per-file stage: every listed file through scanFile, the files come
 * back in the listing's order, the same whichever way they were made. With
 * `cacheFile`, a file that has a kept record is read and its key taken, and
 * when the key is unchanged the record is taken back; the file of records is
 * rewritten when they change. The work goes to a pool of worker threads
 * sized to the cores and to the work (`workers` sets its size; 0 or a small
 * job keeps it on this thread). With `known` (the files' keys when the last
 * map was made) the records are read only when the files are asked for.
 * Kept records are read back only then (`files`); `settle` rewrites the
 * records without them, `inputs` names everything the rest of the scan is
 * made from and `keys` gives the read files' keys. `early` gives what was
 * resolved of a file's imports as it was read, when every listed file was
 * found (the paths it was resolved against are then the files'). The texts
 * that a worker made of a file are kept in lateText; with `light`, a
 * worker's file comes without what those texts stand for (see lightFile).
 * The records are rewritten on a thread of their own: `saved` settles when
 * they are on the disk (or failed to be).
 * @param {string} root @param {Listed[]} listed @param {number} maxBytes
 * @param {{ workers?: number, cacheFile?: string | null, known?: Map<string, string>, started?: import("./lib/pool.mjs").StartedPool | null,
 *   light?: boolean }} options
 * @returns {Promise<FileStage>}
 */
async function scanFiles(root, listed, maxBytes, options) {
  const cacheFile = options.cacheFile ?? null;
  const engine = cacheFile ? engineFingerprint() : "";
  /** @type {Map<string, import("./lib/scanCache.mjs").CachedRecord> | null} */
  let kept = null;
  const keptRecords = () => (kept ??= cacheFile ? loadRecords(cacheFile, engine) : new Map());
  const known = options.known ?? new Map([...keptRecords()].map(([p, r]) => [p, r.key]));
  /** @type {(WorkFile | null)[]} */
  const files = new Array(listed.length).fill(null);
  /** @type {([string, string, Uint8Array | null] | null)[]} */
  const records = new Array(listed.length).fill(null);
  /** Files whose key is the one known, their records not yet read. @type {number[]} */
  const hits = [];
  const early = /** @type {Map<WorkFile, import("./lib/resolve.mjs").LocalLinks>} */ (new Map());
  const link = earlyLinker(() => listed.map((item) => item.path));
  const gather = recordBytes();
  let writer = /** @type {import("node:worker_threads").Worker | null | undefined} */ (undefined);
  /** A record's bytes gathered for the file of records, whose writer starts with the first of them. */
  const keep = (/** @type {Uint8Array} */ bytes) => {
    writer ??= startRecordsWriter();
    return gather(bytes);
  };
  let made = 0;
  const take = (/** @type {number} */ i, /** @type {WireResult} */ r) => {
    const item = listed[i];
    if (r.hit) {
      records[i] = [item.path, /** @type {string} */ (known.get(item.path)), null];
      hits.push(i);
      return;
    }
    if (r.blob) {
      const blob = new Uint8Array(r.blob);
      files[i] = r.f ?? deserialize(blob);
      records[i] = [item.path, /** @type {string} */ (r.key), keep(blob)];
      made++;
    } else {
      files[i] = r.f;
      if (r.f && r.key && cacheFile) {
        records[i] = [item.path, r.key, keep(serialize(r.f))];
        made++;
      }
    }
    // The imports that the listed paths resolve are resolved as each file comes, while the workers still read.
    const f = files[i];
    if (f && r.late) lateText.set(f, r.late);
    const pre = f ? link(f) : undefined;
    if (f && pre) early.set(f, pre);
  };
  await runFiles(root, listed, maxBytes, { workers: options.workers, cache: cacheFile !== null, light: options.light, known, started: options.started }, take);
  let read = false;
  /** @type {Promise<boolean>} */
  let saving = Promise.resolve(true);
  /** Whether every listed file was found, known once the files are asked for. */
  let complete = false;
  /** The kept records of the hits read back (one missing, or that does not read back, is made afresh), and the records rewritten when they changed. */
  const readBack = () => {
    if (read) return;
    read = true;
    const records0 = keptRecords();
    const reused = reuseKept(hits, records0, listed, files, records, (i) => take(i, scanFile(root, listed[i], maxBytes)));
    if (cacheFile && (made > 0 || reused !== records0.size)) {
      // Written on a thread of their own while the map is made (see saved).
      saving = saveRecordsAside(cacheFile, engine, /** @type {[string, string, Uint8Array][]} */ (records.filter(Boolean)), writer);
    } else void writer?.terminate();
  };
  return {
    files: () => {
      readBack();
      complete = files.every(Boolean);
      return /** @type {WorkFile[]} */ (files.filter(Boolean));
    },
    settle: () => {
      if (made > 0 || kept !== null) readBack();
    },
    inputs: (engine, extra) => inputsDigest(engine + "\0" + maxBytes + "\0" + extra + "\n", listed, records, files),
    keys: () => /** @type {[string, string][]} */ (records.filter(Boolean).map((r) => [r?.[0], r?.[1]])),
    early: (f) => (complete ? early.get(f) : undefined),
    saved: () => saving,
  };
}

/**
 * The kept records of the hits taken back into `files` and `records`; a hit
 * whose record is missing or does not read back goes to `again`. The count
 * of records taken back.
 * @param {number[]} hits @param {Map<string, import("./lib/scanCache.mjs").CachedRecord>} kept @param {Listed[]} listed
 * @param {(WorkFile | null)[]} files @param {([string, string, Uint8Array | null] | null)[]} records @param {(i: number) => void} again
 */
function reuseKept(hits, kept, listed, files, records, again) {
  let reused = 0;
  for (const i of hits) {
    const record = kept.get(listed[i].path);
    const f = record && record.key === records[i]?.[1] ? recordOf(record.blob, listed[i]) : null;
    if (f && record) {
      files[i] = f;
      records[i] = [listed[i].path, record.key, record.blob];
      reused++;
    } else {
      records[i] = null;
      again(i);
    }
  }
  return reused;
}

/**
 * The digest of what a map is made from: `head`, then each listed file with
 * its key, or the file itself when it has none.
 * @param {string} head @param {Listed[]} listed @param {([string, string, Uint8Array | null] | null)[]} records @param {(WorkFile | null)[]} files
 */
function inputsDigest(head, listed, records, files) {
  const hash = createHash("sha256").update(head);
  listed.forEach((item, i) => {
    const record = records[i];
    const file = files[i];
    hash.update(item.path + "\0" + item.repo + "\0" + (record ? "k" + record[1] : file ? "f" + JSON.stringify(file) : "-") + "\n");
  });
  return hash.digest("hex");
}

/**
 * Every listed file through scanFile, on the pool or on this thread, each
 * result to `take` with its index.
 * @param {string} root @param {Listed[]} listed @param {number} maxBytes
 * @param {{ workers?: number, cache: boolean, light?: boolean, known: Map<string, string>, started?: import("./lib/pool.mjs").StartedPool | null }} options
 * @param {(i: number, r: WireResult) => void} take
 */
async function runFiles(root, listed, maxBytes, options, take) {
  const tasks = listed.map((item) => ({ path: item.path, repo: item.repo, known: options.known.get(item.path) }));
  // The workers started ahead are what the spare cores were then; asked again, the count would take them for other programs.
  const size = options.workers ?? poolSize(tasks.length, options.started ? options.started.started.length : spareCores());
  const here = (/** @type {(typeof tasks)[number]} */ task) => scanFile(root, task, maxBytes, task.known);
  const started = options.started ?? undefined;
  if (size > 0) await runPool(WORKER, tasks, { size, workerData: workerDataOf(root, maxBytes, options.cache, options.light), here, started }, take);
  else {
    started?.end();
    tasks.forEach((task, i) => take(i, scanFile(root, listed[i], maxBytes, task.known)));
  }
}

const workerDataOf = (/** @type {string} */ root, /** @type {number} */ maxBytes, /** @type {boolean} */ cache, light = false) => ({ root, maxBytes, cache, light });

/**
 * Workers started before the files are listed (their loading and compiling
 * then overlaps the listing): as many as the pool may take, unless the last
 * map was made from too few files for a pool. After a map, most files are
 * only read and hashed, and a worker's start costs more than its share of
 * that: half of them (on 7,850 real files 0.73 to 0.84 s against 0.82 to
 * 0.91 s with all; a scan of them all takes no longer with four than with
 * seven).
 * @param {string} root @param {number} maxBytes
 * @param {{ workers?: number, cacheFile?: string | null, known?: Map<string, string>, light?: boolean }} options
 */
function startAhead(root, maxBytes, options) {
  const after = options.known;
  const half = (/** @type {number} */ spare) => Math.min(spare, Math.max(2, Math.ceil(spare / 2)));
  const size = options.workers ?? (!after ? spareCores() : after.size < 2 * POOL_FILES_PER_WORKER ? 0 : half(spareCores()));
  return size > 0 ? startWorkers(WORKER, size, workerDataOf(root, maxBytes, options.cacheFile != null, options.light)) : null;
}

/** Workers for this many files: one per POOL_FILES_PER_WORKER, up to the spare cores (one where that is all); none below two workers' worth. */
function poolSize(/** @type {number} */ n, /** @type {number} */ spare) {
  return n >= 2 * POOL_FILES_PER_WORKER ? Math.min(spare, Math.floor(n / POOL_FILES_PER_WORKER)) : 0;
}

/** Calls through `httpsCallable` helpers imported from another file (those files are read again, they are few). */
function importedCallableCalls(/** @type {string} */ root, /** @type {WorkFile[]} */ files) {
  const byPath = new Map(files.filter((f) => f.x?.callableHelpers?.length).map((f) => [f.path, f]));
  if (!byPath.size) return;
  for (const f of files) {
    const locals = new Set(Object.entries(f.bindings ?? {})
      .filter(([, b]) => b.to && byPath.get(b.to)?.x?.callableHelpers?.includes(b.name)).map(([local]) => local));
    if (!locals.size || !f.lang) continue;
    let text = "";
    try {
      text = readTextBeneath(root, f.path, f.bytes);
    } catch {}
    for (const ic of literalCallsOf(blankComments(text, f.lang), locals)) f.x?.calls.push({ method: "CALL", path: callablePath(ic.arg), line: ic.line });
  }
}

const LATE = new Set(/** @type {readonly string[]} */ (LATE_FIELDS));

/** An element of scan.json's lists as JSON.stringify writes it; a file's late fields from the text made for them. */
function elementText(/** @type {any} */ e) {
  const late = lateText.get(e)?.fields;
  if (late === undefined) return JSON.stringify(e);
  /** @type {Record<string, any>} */
  const head = {};
  for (const k of Object.keys(e)) if (!LATE.has(k)) head[k] = e[k];
  const text = JSON.stringify(head);
  return text === "{}" ? "{" + late.slice(1) + "}" : text.slice(0, -1) + late + "}";
}

/** A file as written into scan.json. */
function published(/** @type {WorkFile} */ f) {
  /** @type {ScanFile} */
  const out = { path: f.path, repo: f.repo, category: f.category, lang: f.lang, loc: f.loc, bytes: f.bytes };
  for (const k of /** @type {const} */ (["doc", "h", "sig", ...LATE_FIELDS])) {
    if (f[k] !== undefined) /** @type {any} */ (out)[k] = f[k];
  }
  return out;
}

/**
 * The whole scan of a codebase. `workers` sets the size of the per-file pool
 * (0: none; by default sized to the spare cores and the files, see poolSize) and
 * `cacheFile` the file of records kept between runs (none by default).
 * @param {string} root absolute
 * @param {{ includeWorktrees?: boolean, maxFileKb?: number, workers?: number, cacheFile?: string | null }} [options]
 */
export async function scanCodebase(root, options = {}) {
  const read = await readCodebase(root, options);
  const map = mapOf(root, read);
  await read.stage.saved();
  return map;
}

/**
 * The codebase's listing and the per-file stage.
 * @param {string} root absolute
 * @param {{ includeWorktrees?: boolean, maxFileKb?: number, workers?: number, cacheFile?: string | null, known?: Map<string, string>,
 *   light?: boolean }} options
 */
async function readCodebase(root, options) {
  const maxBytes = (options.maxFileKb ?? DEFAULT_MAX_FILE_KB) * 1024;
  // The listing's git runs start before the workers: a process forked while
  // they load and compile takes several times as long to start.
  const listing = discover(root, { includeWorktrees: options.includeWorktrees });
  const started = startAhead(root, maxBytes, options);
  // The first comparison by locale (the outside packages' order) loads the
  // collation data, tens of milliseconds: here it waits on git instead.
  "a".localeCompare("b");
  try {
    const found = await listing;
    return { found, stage: await scanFiles(root, found.files, maxBytes, { ...options, started }) };
  } finally {
    started?.end();
  }
}

/** What a map is made from besides the files: the options and the listing's shape. */
function inputsOf(/** @type {{ found: { repos: any[] } }} */ read, /** @type {boolean} */ includeWorktrees) {
  return JSON.stringify([read.found.repos.length, includeWorktrees]);
}

/**
 * The map from the files read; `reads` receives the configuration files the
 * resolution read, by path.
 * @param {string} root
 * @param {Awaited<ReturnType<typeof readCodebase>>} read
 * @param {Map<string, string | null>} [reads]
 */
function mapOf(root, read, reads = new Map()) {
  const { found } = read;
  const files = read.stage.files();
  const resolver = createResolver(root, /** @type {any} */ (files), reads);
  const imports = resolveImports(/** @type {any} */ (files), resolver, /** @type {any} */ (read.stage.early));
  importedCallableCalls(root, files);
  const routes = resolveRoutes(/** @type {any} */ (files));
  const http = matchCalls(/** @type {any} */ (files), routes);
  /** @type {Map<string, string[]>} */
  const routeKeys = new Map();
  for (const r of routes) {
    const keys = routeKeys.get(r.file);
    if (keys) keys.push(r.method + " " + r.path);
    else routeKeys.set(r.file, [r.method + " " + r.path]);
  }
  for (const f of files) {
    if (!f.x) continue;
    // JSON.stringify([names, routes, doc]), the names' part as a worker made it.
    const names = lateText.get(f)?.names ?? symbolNamesText(f);
    f.sig = sha12("[" + names + "," + JSON.stringify((routeKeys.get(f.path) ?? []).sort()) + "," + JSON.stringify(f.doc ?? "") + "]");
  }
  const hosts = files.flatMap((f) => (f.x?.hosts ?? []).map((h) => ({ from: f.path, host: h.host, line: h.line })));
  const scan = {
    ...mapHead(root, found),
    files: files.map((f) => {
      const out = published(f);
      const text = lateText.get(f);
      if (text !== undefined) lateText.set(out, text);
      return out;
    }),
    edges: imports.edges,
    externals: imports.externals,
    extEdges: imports.extEdges,
    routes,
    http,
    hosts,
  };
  return { scan, resolved: imports.resolved, unresolved: imports.unresolved };
}

/** The fields of scan.json that come before the files, in their order. */
function mapHead(/** @type {string} */ root, /** @type {import("./lib/common.mjs").Discovery} */ found) {
  return {
    version: 1,
    generatedAt: new Date().toISOString(),
    root: toPosix(root),
    rootName: path.basename(root),
    repos: found.repos.map(({ abs, ...r }) => r),
    skipped: found.skipped,
  };
}

const TAIL_FIELDS = /** @type {const} */ (["files", "edges", "externals", "extEdges", "routes", "http", "hosts"]);
/** Bytes of JSON gathered before they are written. */
const WRITE_PIECE = 1 << 20;

/**
 * scan.json as JSON.stringify gives it: the head's fields as one string,
 * then the lists element by element, encoded straight into pieces of about
 * WRITE_PIECE bytes (the map is never one string of tens of megabytes, and
 * no long string is joined only to be encoded). JSON.stringify escapes lone
 * surrogates, so every element encodes to UTF-8 alone as it would joined.
 * The pieces share one buffer, each valid until the next is asked for:
 * memory touched for the first time costs more than the copy, so the map's
 * tens of megabytes go through the same few.
 * @param {Record<string, any>} scan
 * @returns {{ head: string, tail: () => Generator<Buffer> }}
 */
function mapText(scan) {
  const head = JSON.stringify(Object.fromEntries(Object.entries(scan).filter(([k]) => !(/** @type {readonly string[]} */ (TAIL_FIELDS)).includes(k))));
  return {
    head: head.slice(0, -1),
    tail: function* () {
      let buf = Buffer.allocUnsafe(WRITE_PIECE);
      let at = 0;
      /** Room for a text (a UTF-16 code unit never takes more than three bytes of UTF-8); the full piece, if any, to write first. */
      const room = (/** @type {string} */ text) => {
        const need = text.length * 3;
        if (at + need <= buf.length) return null;
        const full = at > 0 ? buf.subarray(0, at) : null;
        at = 0;
        return full;
      };
      /** The lists' text, element by element, and the closing brace. */
      const texts = function* () {
        for (const field of TAIL_FIELDS) {
          /** @type {any[]} */
          const list = scan[field];
          yield "," + JSON.stringify(field) + ":[";
          for (let i = 0; i < list.length; i++) yield (i ? "," : "") + elementText(list[i]);
          yield "]";
        }
        yield "}";
      };
      for (const text of texts()) {
        const full = room(text);
        if (full) yield full;
        if (text.length * 3 > buf.length) buf = Buffer.allocUnsafe(text.length * 3);
        at += buf.write(text, at);
      }
      yield buf.subarray(0, at);
    },
  };
}
// ---------------------------------------------------------------- the map again

/** Room for the fields of scan.json before its lists (repositories and skipped folders). */
const MAX_MAP_HEAD_BYTES = 64 * 1024 * 1024;
const sha256 = (/** @type {string | Uint8Array} */ data) => createHash("sha256").update(data).digest("hex");

/**
 * @typedef {{ tailBytes: number, tailSum: string, reads: [string, string | null][], body: { loose: number, lines: string[] },
 *   keys: [string, string][] }} MapInputs
 */

/**
 * What the map written last time was made from, kept beside the records
 * under a digest of all of it (the engine, the options, the listing, each
 * file's key or record): the keys of the files read, the configuration files
 * the resolution read, the size and digest of the map's lists as written and
 * the summary's blocks. Null when missing, damaged or of another engine.
 * @param {string} mapRecord @param {string} engine
 * @returns {{ inputs: string, info: MapInputs, known: Map<string, string> } | null}
 */
function keptMap(mapRecord, engine) {
  const kept = loadRecords(mapRecord, engine).get("map");
  if (!kept) return null;
  try {
    const info = deserialize(kept.blob);
    if (!info || !Number.isSafeInteger(info.tailBytes) || typeof info.tailSum !== "string" || !Array.isArray(info.reads) ||
      !info.body || typeof info.body.loose !== "number" || !Array.isArray(info.body.lines) || !Array.isArray(info.keys)) return null;
    return { inputs: kept.key, info, known: new Map(info.keys) };
  } catch {
    return null;
  }
}

/**
 * The lists of the map written last time as they are in `out`, when the
 * configuration files read for it are unchanged and the lists still have the
 * digest they were written with; otherwise null, and the map is made afresh.
 * @param {string} root @param {string} out @param {MapInputs} info
 * @returns {Buffer | null}
 */
function listsAgain(root, out, info) {
  for (const [p, sum] of info.reads) {
    const text = configText(root, p);
    if ((text === null ? null : sha256(text)) !== sum) return null;
  }
  let buf;
  try {
    buf = readBounded(out, info.tailBytes + MAX_MAP_HEAD_BYTES, { follow: false });
  } catch {
    return null;
  }
  if (buf.length < info.tailBytes) return null;
  const tail = buf.subarray(buf.length - info.tailBytes);
  return sha256(tail) === info.tailSum ? tail : null;
}

// ---------------------------------------------------------------- the summary

const fmt = (/** @type {number} */ n) => String(n).replace(/\B(?=(\d{3})+$)/g, ",");

/** Folder of a path cut to a depth ("." for the root). */
export function folderAt(/** @type {string} */ p, /** @type {number} */ depth) {
  // Up to the depth-th slash (the last one at most), found without splitting: it runs for every end of every link.
  let end = -1;
  for (let k = 0, at = p.indexOf("/"); k < depth && at >= 0; k++, at = p.indexOf("/", at + 1)) end = at;
  return end < 0 ? "." : p.slice(0, end);
}

/** The heaviest folder pairs of a list of links. */
function heaviestPairs(/** @type {{ from: string, to: string, count?: number }[]} */ links, /** @type {number} */ depth, /** @type {number} */ top) {
  // Counted by folder, then by folder: a joined key would be made and hashed anew for every link.
  /** @type {Map<string, Map<string, number>>} */
  const byFrom = new Map();
  for (const l of links) {
    const a = folderAt(l.from, depth);
    const b = folderAt(l.to, depth);
    if (a === b) continue;
    let to = byFrom.get(a);
    if (!to) byFrom.set(a, (to = new Map()));
    to.set(b, (to.get(b) ?? 0) + (l.count ?? 1));
  }
  /** @type {Map<string, number>} */
  const pairs = new Map();
  for (const [a, to] of byFrom) {
    for (const [b, n] of to) {
      const k = a + " → " + b;
      pairs.set(k, (pairs.get(k) ?? 0) + n);
    }
  }
  return [...pairs].sort((x, y) => y[1] - x[1] || (x[0] < y[0] ? -1 : 1)).slice(0, top);
}

/** The CODE TREE block: folders at or above the threshold, five levels, smaller ones collapsed. */
function codeTree(/** @type {ScanFile[]} */ code) {
  /** @typedef {{ lines: number, files: number, children: Map<string, any> }} Node */
  /** @type {Node} */
  const top = { lines: 0, files: 0, children: new Map() };
  let total = 0;
  for (const f of code) {
    total += f.loc;
    let node = top;
    for (const seg of f.path.split("/").slice(0, -1).slice(0, 5)) {
      if (!node.children.has(seg)) node.children.set(seg, { lines: 0, files: 0, children: new Map() });
      node = node.children.get(seg);
      node.lines += f.loc;
      node.files++;
    }
  }
  const threshold = Math.max(50, total * 0.02);
  /** @type {string[]} */
  const out = [];
  /** @param {Node} node @param {number} depth */
  const walk = (node, depth) => {
    const kids = [...node.children].sort((a, b) => b[1].lines - a[1].lines);
    const small = kids.filter(([, k]) => k.lines < threshold);
    for (const [name, k] of kids) {
      if (k.lines < threshold) continue;
      out.push("  " + "  ".repeat(depth) + name + "/  " + fmt(k.lines) + " lines, " + fmt(k.files) + " files");
      if (depth < 4) walk(k, depth + 1);
    }
    if (small.length) {
      const files = small.reduce((s, [, k]) => s + k.files, 0);
      out.push("  " + "  ".repeat(depth) + "… " + small.length + " smaller dir(s), " + fmt(files) + " files");
    }
  };
  walk(top, 0);
  return out;
}

const ENTRY_STEM = /^(?:main|index|app|server|cli|manage|wsgi|asgi|__main__|program|lib)$/i;
const DEPLOY = /^(?:dockerfile.*|(?:docker-)?compose[\w.-]*\.ya?ml|vercel\.json|netlify\.toml|fly\.toml|render\.ya?ml|railway\.(?:json|toml)|app\.ya?ml|procfile|firebase\.json|serverless\.ya?ml|wrangler\.toml|nixpacks\.toml|amplify\.ya?ml)$/i;

function entryCandidates(/** @type {ScanFile[]} */ files) {
  return files.filter((f) => {
    if (f.path.split("/").length > 5) return false;
    const base = path.posix.basename(f.path);
    const stem = base.replace(/\.[^.]+$/, "");
    if (DEPLOY.test(base)) return true;
    if (f.category !== "code") return false;
    return ENTRY_STEM.test(stem) || /(?:^|\/)app\/(?:page|layout)\.[jt]sx?$/.test(f.path) || /(?:^|\/)cmd\/[^/]+\/main\.go$/.test(f.path);
  }).slice(0, 30).map((f) => f.path);
}

/**
 * The printed summary, block by block, ending with the next step.
 * @param {any} scan @param {{ resolved: number, unresolved: number, seconds: number, out: string, warning?: string | null, maxFileKb: number }} info
 */
export function formatSummary(scan, info) {
  return summaryText(scan, summaryBody(scan, info), info);
}

/**
 * The summary from the map's head (its repositories and skipped folders) and
 * the rest of it, made from the lists (see summaryBody).
 * @param {{ rootName: string, repos: any[], skipped: any[] }} head @param {{ loose: number, lines: string[] }} body
 * @param {{ seconds: number, out: string, warning?: string | null }} info
 */
function summaryText(head, body, info) {
  const lines = ["✓ scanned " + head.rootName + " in " + info.seconds.toFixed(1) + "s → " + info.out];
  if (info.warning) lines.push("! " + info.warning);
  lines.push("", "REPOS");
  for (const r of head.repos) {
    lines.push("  " + r.path + "  " + fmt(r.files) + " files  " + (r.branch ?? "?") + " @ " + (r.head ? r.head.slice(0, 7) : "no commits") + (r.worktreeOf ? "  (worktree of " + r.worktreeOf + ")" : ""));
  }
  if (body.loose) lines.push("  loose files (outside git): " + fmt(body.loose));
  for (const s of head.skipped) if (s.reason !== "ignored directory") lines.push("  skipped " + s.path + ": " + s.reason);
  lines.push(...body.lines);
  return lines.join("\n");
}

/**
 * The summary's blocks that the lists make (files, edges, routes, packages,
 * hosts), from FILES on, and the count of loose files.
 * @param {any} scan @param {{ resolved: number, unresolved: number, maxFileKb: number }} info
 */
function summaryBody(scan, info) {
  /** @type {ScanFile[]} */
  const files = scan.files;
  const loose = files.filter((f) => f.repo === null).length;
  /** @type {string[]} */
  const lines = [];
  /** @type {Map<string, number>} */
  const cats = new Map();
  for (const f of files) cats.set(f.category, (cats.get(f.category) ?? 0) + 1);
  lines.push("", "FILES  " + [...cats].sort((a, b) => b[1] - a[1]).map(([c, n]) => c + " " + fmt(n)).join(" · "));
  const code = files.filter((f) => f.category === "code");
  /** @type {Map<string, { lines: number, files: number }>} */
  const langs = new Map();
  for (const f of code) {
    const e = langs.get(f.lang ?? "?") ?? { lines: 0, files: 0 };
    e.lines += f.loc;
    e.files++;
    langs.set(f.lang ?? "?", e);
  }
  lines.push("CODE  " + ([...langs].sort((a, b) => b[1].lines - a[1].lines).slice(0, 10).map(([l, e]) => l + " " + fmt(e.lines) + " lines (" + fmt(e.files) + ")").join(" · ") || "none"));
  lines.push("", "CODE TREE", ...codeTree(code));
  lines.push("", "ENTRYPOINT / DEPLOY CANDIDATES", ...entryCandidates(files).map((p) => "  " + p));
  const depth = scan.repos.length > 1 ? 4 : 3;
  lines.push("", "IMPORT EDGES  " + fmt(info.resolved) + " resolved · " + fmt(info.unresolved) + " unresolved · " + fmt(scan.edges.length) + " file pairs");
  for (const [k, n] of heaviestPairs(scan.edges, depth, 25)) lines.push("  " + k + "  (" + n + ")");
  lines.push("", "HTTP  " + fmt(scan.routes.length) + " routes · " + fmt(scan.http.length) + " matches");
  for (const [k, n] of heaviestPairs(scan.http, depth, 12)) lines.push("  " + k + "  (" + n + ")");
  lines.push(...firebaseBlock(scan), ...tailBlocks(scan, code, info));
  return { loose, lines };
}

function firebaseBlock(/** @type {any} */ scan) {
  const fb = scan.routes.filter((/** @type {any} */ r) => r.framework === "firebase");
  const bg = scan.files.flatMap((/** @type {ScanFile} */ f) => (f.triggers ?? []).map((t) => ({ ...t, file: f.path })));
  if (!fb.length && !bg.length) return [];
  const out = ["", "FIREBASE FUNCTIONS  callable " + fb.filter((/** @type {any} */ r) => r.method === "CALL").length + " · onRequest " +
    fb.filter((/** @type {any} */ r) => r.method !== "CALL").length + " · background " + bg.length];
  for (const t of bg.slice(0, 20)) out.push("  " + t.name + "  " + t.provider + (t.watch ? " " + t.watch : "") + "  (" + t.file + ")");
  return out;
}

function tailBlocks(/** @type {any} */ scan, /** @type {ScanFile[]} */ code, /** @type {{ maxFileKb: number }} */ info) {
  const out = [];
  if (scan.externals.length) {
    out.push("", "EXTERNAL PACKAGES");
    for (const e of scan.externals.slice(0, 25)) out.push("  " + e.id + "  " + e.files.length + " file(s)");
  }
  if (scan.hosts.length) {
    /** @type {Map<string, number>} */
    const hosts = new Map();
    for (const h of scan.hosts) hosts.set(h.host, (hosts.get(h.host) ?? 0) + 1);
    out.push("", "EXTERNAL HOSTS  " + [...hosts].sort((a, b) => b[1] - a[1]).slice(0, 20).map(([h, n]) => h + " (" + n + ")").join(" · "));
  }
  const largest = code.filter((f) => f.loc > 1500).sort((a, b) => b.loc - a.loc).slice(0, 10);
  if (largest.length) {
    out.push("", "LARGEST FILES");
    for (const f of largest) out.push("  " + f.path + "  " + fmt(f.loc) + " lines");
  }
  const notRead = scan.files.filter((/** @type {ScanFile} */ f) => f.tooLarge);
  if (notRead.length) {
    out.push("", "NOT READ  " + notRead.length + " file(s) over " + fmt(info.maxFileKb) + " KB (raise --max-file-kb to read them)");
    for (const f of notRead.slice(0, 15)) out.push("  " + f.path + "  " + fmt(Math.round(f.bytes / 1024)) + " KB");
  }
  out.push("", "NEXT  read references/schema.md and references/choosing-boundaries.md, the manifests and entry points; write .tarvo/orvix/architecture.json; then run build.mjs.");
  return out;
}

// ---------------------------------------------------------------- the script

async function main() {
  const { positional, options } = parseArgs(process.argv.slice(2));
  const root = rootFrom(positional);
  let st;
  try {
    st = statSync(root);
  } catch {
    fail("Not a folder: " + root);
  }
  if (!st.isDirectory()) fail("Not a folder: " + root);
  const maxFileKb = options["max-file-kb"] === undefined ? DEFAULT_MAX_FILE_KB : Number(options["max-file-kb"]);
  if (!Number.isFinite(maxFileKb) || maxFileKb <= 0) fail("--max-file-kb needs a positive number of kilobytes");
  let out;
  /** @type {Promise<string | null>} */
  let warned = Promise.resolve(null);
  // With --out nothing but the file given is written, so no records are kept.
  let keep = false;
  if (typeof options.out === "string") out = path.resolve(process.cwd(), options.out);
  else if (options.out === true) fail("--out needs a file");
  else {
    const dir = mapFolderFor(root);
    makeMapFolder(dir);
    // Asked of git beside the scan: its answer is only printed.
    warned = trackedWarningBeside(root, dir);
    out = path.join(dir, ".cache", "scan.json");
    keep = true;
  }
  const folder = keep ? recordsFolder() : null;
  const cacheFile = folder ? recordsFileFor(folder, root) : null;
  const mapRecord = cacheFile ? mapRecordFor(cacheFile) : null;
  const includeWorktrees = options["include-worktrees"] === true;
  const started = Date.now();
  const engine = mapRecord ? engineFingerprint() : "";
  const last = mapRecord ? keptMap(mapRecord, engine) : null;
  // Light files: this script writes scan.json from the texts the workers made, and reads no symbol, finding or screen hint itself.
  const read = await readCodebase(root, { includeWorktrees, maxFileKb, cacheFile, known: last?.known, light: true });
  const inputs = mapRecord ? read.stage.inputs(engine, inputsOf(read, includeWorktrees)) : "";
  const head = mapHead(root, read.found);
  const tail = last && last.inputs === inputs ? listsAgain(root, out, last.info) : null;
  let body;
  if (last && tail) {
    read.stage.settle();
    writeFileAtomicPieces(out, [mapText(head).head, tail]);
    body = last.info.body;
  } else {
    /** @type {Map<string, string | null>} */
    const reads = new Map();
    const { scan, resolved, unresolved } = mapOf(root, read, reads);
    const text = mapText(scan);
    const sum = createHash("sha256");
    let tailBytes = 0;
    writeFileAtomicPieces(out, (function* () {
      yield text.head;
      for (const bytes of text.tail()) {
        tailBytes += bytes.length;
        sum.update(bytes);
        yield bytes;
      }
    })());
    body = summaryBody(scan, { resolved, unresolved, maxFileKb });
    // The map's record follows the records it names onto the disk.
    await read.stage.saved();
    if (mapRecord) {
      /** @type {MapInputs} */
      const kept = { tailBytes, tailSum: sum.digest("hex"), reads: [...reads].map(([p, t]) => [p, t === null ? null : sha256(t)]), body,
        keys: read.stage.keys() };
      saveRecords(mapRecord, engine, [["map", inputs, serialize(kept)]]);
    }
  }
  // The records a settle rewrote are on the disk before the folder is trimmed.
  await read.stage.saved();
  if (folder && cacheFile && mapRecord) boundFolder(folder, [cacheFile, mapRecord]);
  const seconds = (Date.now() - started) / 1000;
  const warning = await warned;
  process.stdout.write(summaryText(head, body, { seconds, out: toPosix(path.relative(process.cwd(), out) || out), warning }) + "\n");
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) await runScript(main);

