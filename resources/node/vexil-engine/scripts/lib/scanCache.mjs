// @ts-check
// The scan's per-file records kept between runs: each read file's record
// under its path and key (git blob id and size), so that a file that has not
// changed is not extracted and checked again. They live in one file per
// codebase in a folder of the application's own cache (beside the published
// engine), never inside the project, where a link the project holds could
// lead the write elsewhere. The file is only a shortcut. It is trusted only
// when its checksum holds, when it was written by this engine's code (a
// fingerprint of its modules) and when it is still the very file that was
// written (its own device and inode are recorded inside it, so a copy put in
// its place never counts); anything else is ignored and the scan reads every
// file. Each file and the folder as a whole are bounded in size; a file is
// read through the bounded reader and replaced whole, on the disk, when its
// records change.
//
// Layout: a first line naming the format, a line with the SHA-256 of all that
// follows, a JSON line {engine, dev, ino, entries: [[path, key, length], …]},
// then the records' bytes (v8 serialisation) one after another.
import { createHash, randomBytes } from "node:crypto";
import { closeSync, fstatSync, fsyncSync, lstatSync, mkdirSync, openSync, readdirSync, realpathSync, renameSync, unlinkSync, writevSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Worker } from "node:worker_threads";

import { readBounded } from "./boundedRead.mjs";

const SUFFIX = ".records";
/** Far beyond the records of a large codebase (7,850 files of real code: about 6 MB); records past it are not kept. */
export const MAX_CACHE_BYTES = 128 * 1024 * 1024;
/** The whole folder's bound: the files of the codebases scanned longest ago go first. */
export const MAX_FOLDER_BYTES = 256 * 1024 * 1024;
/** A temporary sibling this old was left by a run that was killed. */
const STALE_TEMPORARY_MS = 60 * 60 * 1000;
const MAGIC = "orvix scan records 1\n";
const MAX_MODULE_BYTES = 4 * 1024 * 1024;
/** Room for the lines around the entries (format, checksum, engine, device and inode). */
const HEAD_ROOM = 512;

/** @typedef {{ key: string, blob: Uint8Array }} CachedRecord */

/**
 * Makes `dir` when missing; true when it is a real folder (not a link) of
 * this user that nobody else may write into.
 */
function privateFolder(/** @type {string} */ dir) {
  try {
    mkdirSync(dir, { mode: 0o700 });
  } catch {}
  try {
    const st = lstatSync(dir);
    return st.isDirectory() && st.uid === process.geteuid?.() && (st.mode & 0o022) === 0;
  } catch {
    return false;
  }
}

/**
 * The folder of kept records in the application's cache root (the system's
 * temporary folder's Tarvo, where the engine is published), made when
 * missing; null when it is not a private folder, and then nothing is kept.
 */
export function recordsFolder() {
  const base = path.join(process.env.TMPDIR || "/tmp", "Tarvo");
  const dir = path.join(base, "orvix-scan");
  return privateFolder(base) && privateFolder(dir) ? dir : null;
}

/** The records file of a codebase in `folder`, named by its real path (null when it cannot be resolved). */
export function recordsFileFor(/** @type {string} */ folder, /** @type {string} */ root) {
  try {
    return path.join(folder, createHash("sha256").update(realpathSync(root)).digest("hex").slice(0, 32) + SUFFIX);
  } catch {
    return null;
  }
}

/**
 * The file beside a codebase's records that keeps what its last map was made
 * from (see the scan's reuse of its map); it is a records file itself.
 */
export function mapRecordFor(/** @type {string} */ recordsFile) {
  return recordsFile.slice(0, -SUFFIX.length) + ".map" + SUFFIX;
}

/**
 * Keeps the folder of records within `limit` bytes: the records files written
 * longest ago are removed first, those in `keep` never; temporary siblings
 * that a killed run left go too.
 * @param {string} folder @param {string | string[]} keep @param {number} [limit]
 */
export function boundFolder(folder, keep, limit = MAX_FOLDER_BYTES) {
  const keeping = new Set([keep].flat());
  /** @type {{ file: string, size: number, at: number }[]} */
  const files = [];
  let total = 0;
  try {
    for (const name of readdirSync(folder)) {
      const file = path.join(folder, name);
      const st = lstatSync(file);
      if (!st.isFile()) continue;
      if (name.endsWith(".tmp") && Date.now() - st.mtimeMs > STALE_TEMPORARY_MS) {
        unlinkSync(file);
        continue;
      }
      total += st.size;
      if (name.endsWith(SUFFIX) && !keeping.has(file)) files.push({ file, size: st.size, at: st.mtimeMs });
    }
  } catch {
    return;
  }
  files.sort((a, b) => a.at - b.at);
  for (const f of files) {
    if (total <= limit) break;
    try {
      unlinkSync(f.file);
      total -= f.size;
    } catch {}
  }
}

let fingerprint = "";

/**
 * What the records depend on besides the files: the code of this engine's
 * modules (every one of them, so that no change to the scan's rules leaves
 * an old record in use) and the Node.js version that ran it.
 */
export function engineFingerprint() {
  if (fingerprint) return fingerprint;
  const dir = fileURLToPath(new URL(".", import.meta.url));
  const hash = createHash("sha256").update(MAGIC + process.version + "\0");
  const names = readdirSync(dir).filter((n) => n.endsWith(".mjs") && !n.endsWith(".test.mjs")).sort();
  for (const name of names) {
    hash.update(name + "\0").update(readBounded(path.join(dir, name), MAX_MODULE_BYTES, { follow: false })).update("\0");
  }
  fingerprint = hash.digest("hex");
  return fingerprint;
}

/**
 * The records kept in `file`, by path; empty when the file is missing,
 * damaged, larger than `limit`, written by other code or not the file written.
 * @param {string} file @param {string} engine @param {number} [limit]
 * @returns {Map<string, CachedRecord>}
 */
export function loadRecords(file, engine, limit = MAX_CACHE_BYTES) {
  /** @type {Map<string, CachedRecord>} */
  const records = new Map();
  try {
    const st = lstatSync(file, { bigint: true });
    const buf = readBounded(file, limit, { follow: false });
    const magic = Buffer.from(MAGIC);
    if (buf.length < magic.length + 65 || !buf.subarray(0, magic.length).equals(magic)) return records;
    const sumEnd = magic.length + 64;
    if (buf[sumEnd] !== 10) return records;
    const rest = buf.subarray(sumEnd + 1);
    if (createHash("sha256").update(rest).digest("hex") !== buf.toString("latin1", magic.length, sumEnd)) return records;
    const indexEnd = rest.indexOf(10);
    if (indexEnd < 0) return records;
    const index = JSON.parse(rest.toString("utf8", 0, indexEnd));
    if (!index || index.engine !== engine || index.dev !== String(st.dev) || index.ino !== String(st.ino) || !Array.isArray(index.entries)) {
      return records;
    }
    let at = indexEnd + 1;
    for (const entry of index.entries) {
      if (!Array.isArray(entry) || typeof entry[0] !== "string" || typeof entry[1] !== "string" || !Number.isSafeInteger(entry[2]) ||
        entry[2] < 0 || at + entry[2] > rest.length) {
        records.clear();
        return records;
      }
      records.set(entry[0], { key: entry[1], blob: rest.subarray(at, at + entry[2]) });
      at += entry[2];
    }
    if (at !== rest.length) records.clear();
  } catch {
    records.clear();
  }
  return records;
}

/**
 * Replaces `file` with these records (in their order, as many as fit in
 * `limit` bytes), on the disk before it returns: a temporary sibling made
 * afresh, synced, renamed over the file, and the folder synced. Nothing is
 * written when the folder is not a real folder (a link a project put there).
 * A failure leaves the previous file and is not the scan's failure: false.
 * @param {string} file @param {string} engine @param {Iterable<[string, string, Uint8Array]>} entries @param {number} [limit]
 */
export function saveRecords(file, engine, entries, limit = MAX_CACHE_BYTES) {
  const dir = path.dirname(file);
  try {
    if (!lstatSync(dir).isDirectory()) return false;
  } catch {
    return false;
  }
  const tmp = file + "." + process.pid + "." + randomBytes(6).toString("hex") + ".tmp";
  let fd = -1;
  try {
    fd = openSync(tmp, "wx", 0o600);
    const st = fstatSync(fd, { bigint: true });
    /** @type {[string, string, number][]} */
    const index = [];
    /** @type {Uint8Array[]} */
    const blobs = [];
    let total = 0;
    for (const [p, key, blob] of entries) {
      const cost = blob.length + Buffer.byteLength(JSON.stringify([p, key, blob.length])) + 1;
      if (total + cost > limit - HEAD_ROOM) continue;
      total += cost;
      index.push([p, key, blob.length]);
      blobs.push(blob);
    }
    const head = Buffer.from(JSON.stringify({ engine, dev: String(st.dev), ino: String(st.ino), entries: index }) + "\n");
    const sum = createHash("sha256").update(head);
    for (const b of blobs) sum.update(b);
    writeAll(fd, [Buffer.from(MAGIC + sum.digest("hex") + "\n"), head, ...blobs]);
    fsyncSync(fd);
    closeSync(fd);
    fd = -1;
    renameSync(tmp, file);
  } catch {
    try {
      if (fd >= 0) closeSync(fd);
      unlinkSync(tmp);
    } catch {}
    return false;
  }
  try {
    const dirFd = openSync(dir, "r");
    try {
      fsyncSync(dirFd);
    } finally {
      closeSync(dirFd);
    }
  } catch {}
  return true;
}

/** The buffers that recordBytes made, which saveRecordsAside may move. */
const ownBuffers = new WeakSet();
/** Bytes of records gathered in one buffer. */
const GATHERED_BYTES = 4 * 1024 * 1024;

/**
 * A place for records' bytes as they are made: each copied into a few large
 * buffers of its own, as a view of them, so that saveRecordsAside moves a
 * few buffers rather than thousands (moving each costs more than its copy).
 */
export function recordBytes() {
  let buf = Buffer.alloc(0);
  let at = 0;
  return (/** @type {Uint8Array} */ bytes) => {
    if (at + bytes.length > buf.length) {
      // Never a slice of the shared pool, which must not move.
      buf = Buffer.allocUnsafeSlow(Math.max(GATHERED_BYTES, bytes.length));
      ownBuffers.add(buf.buffer);
      at = 0;
    }
    buf.set(bytes, at);
    at += bytes.length;
    return buf.subarray(at - bytes.length, at);
  };
}

/**
 * A thread for saveRecordsAside, started before its records are ready so
 * that it has loaded by then; it holds the process up only once it writes.
 * Null when it cannot start.
 */
export function startRecordsWriter() {
  try {
    const worker = new Worker(new URL("./recordsWorker.mjs", import.meta.url));
    worker.unref();
    return worker;
  } catch {
    return null;
  }
}

/**
 * saveRecords on a thread of its own (`writer`, from startRecordsWriter, or
 * one started now), while this one goes on. The records' bytes go there by
 * their buffers: those made by recordBytes move without a copy (they are
 * left empty here), any other is copied. The promise says whether they were
 * written; when the thread cannot take them, this one writes them.
 * @param {string} file @param {string} engine @param {[string, string, Uint8Array][]} entries
 * @param {Worker | null} [writer]
 * @returns {Promise<boolean>}
 */
export function saveRecordsAside(file, engine, entries, writer = startRecordsWriter()) {
  /** @type {Map<ArrayBufferLike, number>} */
  const buffers = new Map();
  const index = entries.map(([p, key, blob]) => {
    let k = buffers.get(blob.buffer);
    if (k === undefined) buffers.set(blob.buffer, (k = buffers.size));
    return [p, key, k, blob.byteOffset, blob.byteLength];
  });
  const list = [...buffers.keys()];
  const worker = writer;
  return new Promise((resolve) => {
    try {
      if (!worker) throw new Error("no thread");
      worker.ref();
      worker.postMessage({ file, engine, index, buffers: list }, /** @type {ArrayBuffer[]} */ (list.filter((b) => ownBuffers.has(b))));
    } catch {
      void worker?.terminate();
      resolve(saveRecords(file, engine, entries));
      return;
    }
    let answered = false;
    worker.once("message", (saved) => {
      answered = true;
      resolve(saved === true);
      void worker.terminate();
    });
    worker.once("error", () => resolve(false));
    worker.once("exit", () => {
      if (!answered) resolve(false);
    });
  });
}

/** Writes every byte of the chunks, many chunks to a write (within the system's limit) and none of them copied. */
function writeAll(/** @type {number} */ fd, /** @type {Uint8Array[]} */ chunks) {
  const GROUP = 512;
  for (let start = 0; start < chunks.length; start += GROUP) {
    let group = chunks.slice(start, start + GROUP).filter((c) => c.length > 0);
    while (group.length) {
      let n = writevSync(fd, group);
      if (n <= 0) throw new Error("no byte written");
      // After a short write the rest goes again, from where it stopped.
      let k = 0;
      while (k < group.length && n >= group[k].length) n -= group[k++].length;
      group = k < group.length ? [group[k].subarray(n), ...group.slice(k + 1)] : [];
    }
  }
}
