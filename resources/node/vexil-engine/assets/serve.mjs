// @ts-check
// The map's local server, copied next to the map as .tarvo/orvix/serve.mjs.
// It serves the page on 127.0.0.1 with a token, reloads open tabs when the
// map is rebuilt, keeps flows and dismissed health issues, exports a copy to
// share, and answers questions by running a coding agent read-only in the
// codebase. Node.js built-ins only: this file travels alone.
//
//   node serve.mjs [--port n] [--engine vund|claude|codex] [--model m] [--vund p] [--claude p] [--codex p]
//                  [--vund-command=<JSON list>] [--no-open] [--idle-exit minutes] [--check-engine dir]
//
// --vund-command holds the words that start Vund, before its own arguments,
// when the workspace resolved them from its own folder: a version manager's
// shim started in the project would pick its program from the project's
// files. Without it, the agent found as below.
//   node serve.mjs --stop
//   node serve.mjs --export [file] [--include flows,notes,recent,health]
import { spawn } from "node:child_process";
import { createHash, randomBytes, timingSafeEqual } from "node:crypto";
import {
  accessSync, closeSync, constants, existsSync, fstatSync, fsyncSync, mkdirSync, openSync, readdirSync, readFileSync, readlinkSync, readSync,
  realpathSync, renameSync, rmdirSync, statSync, unlinkSync, unwatchFile, watchFile, writeSync,
} from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { readFile } from "node:fs/promises";
import { StringDecoder } from "node:string_decoder";

const SELF = fileURLToPath(import.meta.url);
const HERE = path.dirname(SELF);
const ROOT = path.resolve(HERE, "..", "..");
/** The names from the root down to the map folder. */
const MAP_FROM_ROOT = path.relative(ROOT, HERE).split(path.sep);
// The server's own files, beneath HERE.
const RECORD = ".cache/server.json";
const HISTORY = ".cache/history";
const CLI_MARK = "// ---- cli ----";
const FIRST_PORT = 4378;
const PORT_TRIES = 20;
const RELOAD_DEBOUNCE_MS = 800;
const VERSION_LIMIT_MS = 15_000;
const SCRIPT_LIMIT_MS = 120_000;
// How long one agent run may take to answer; VEXIL_ASK_LIMIT_MS shortens it (tests).
const ASK_LIMIT_MS = Number(process.env.VEXIL_ASK_LIMIT_MS) > 0 ? Number(process.env.VEXIL_ASK_LIMIT_MS) : 10 * 60_000;
const STDERR_KEEP = 2000;
// What is read of a child's output, in bytes: a version is a line, a
// script's report far less than its bound, an agent's event one line; past
// these the child is ended with its group and its output is not read as an
// answer.
const VERSION_OUTPUT_LIMIT = 64 * 1024;
const SCRIPT_OUTPUT_LIMIT = 16 * 1024 * 1024;
const AGENT_LINE_LIMIT = 32 * 1024 * 1024;
const EXIT_GRACE_MS = 1000;
const HISTORY_KEEP = 20;
const TOOLS = ["read", "grep", "glob", "map_overview", "find_items", "get_item", "dependency_path"];
const ENGINES = ["vund", "claude", "codex"];
/** The schema each Ask mode answers in. */
const SCHEMA_OF = /** @type {Record<string, string>} */ ({ ask: "answer", flow: "flow", change: "change" });
const LIMITS = { flows: 50_000, dismissed: 100_000, export: 500_000, ask: 20_000, small: 10_000 };

// ---------------------------------------------------------------- small helpers

/** Options as `--name value`, `--name=value` or a bare `--name`; the rest positional. @param {string[]} argv */
export function parseOptions(argv) {
  /** @type {Record<string, string | true>} */
  const o = {};
  /** @type {string[]} */
  const rest = [];
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (!a.startsWith("--")) { rest.push(a); continue; }
    const eq = a.indexOf("=");
    if (eq > 2) { o[a.slice(2, eq)] = a.slice(eq + 1); continue; }
    const next = argv[i + 1];
    if (next !== undefined && !next.startsWith("--")) { o[a.slice(2)] = next; i++; } else o[a.slice(2)] = true;
  }
  return { o, rest };
}

const str = (/** @type {unknown} */ v) => (typeof v === "string" && v ? v : undefined);

// Far beyond the model of a large codebase. The map folder's files (and any
// other file this server did not write itself) are read through readBounded:
// the open never waits, only a regular file is read and never past the
// limit, so a FIFO or a link to /dev/zero left in the folder can neither hang
// the server nor take its memory. This file travels alone, so the reader is
// its own.
const MAP_FILE_LIMIT = 256 * 1024 * 1024;

/**
 * The bytes of a regular file, at most `limit` of them (more throws, or with
 * `cut` gives the first `limit`); without `follow`, a link there fails (ELOOP).
 * @param {string} file @param {number} [limit] @param {{ cut?: boolean, follow?: boolean }} [options] @returns {Buffer}
 */
export function readBounded(file, limit = MAP_FILE_LIMIT, { cut = false, follow = true } = {}) {
  const fd = openSync(file, constants.O_RDONLY | constants.O_NONBLOCK | (follow ? 0 : constants.O_NOFOLLOW));
  try {
    if (!fstatSync(fd).isFile()) throw new Error("not a regular file: " + file);
    /** @type {Buffer[]} */
    const chunks = [];
    let total = 0;
    for (;;) {
      const chunk = Buffer.allocUnsafe(Math.min(65536, limit + 1 - total));
      const n = readSync(fd, chunk, 0, chunk.length, null);
      if (n === 0) return Buffer.concat(chunks, total);
      chunks.push(chunk.subarray(0, n));
      total += n;
      if (total <= limit) continue;
      if (cut) return Buffer.concat(chunks, total).subarray(0, limit);
      throw new Error("larger than " + limit + " bytes: " + file);
    }
  } finally {
    closeSync(fd);
  }
}

// ---------------------------------------------------------------- files beneath the map folder

// A cloned repository may carry links inside the map folder (`.cache` -> a
// home folder, say), and a write, a read or a removal by path would follow
// them out of the project. So the files under HERE are reached through
// folders opened one at a time without following a link, a name inside an
// open folder through /proc/self/fd/<fd>/<name> (Node has no openat). This is
// a cut-down copy of the engine's scripts/lib/beneath.mjs: this file runs
// alone in the map folder and cannot import it.
const FOLDER = constants.O_RDONLY | constants.O_DIRECTORY;
const inside = (/** @type {number} */ fd, /** @type {string} */ name) => "/proc/self/fd/" + fd + "/" + name;

/** A link (or a file) found where the server would have gone through it. */
class LinkError extends Error {
  constructor(/** @type {string} */ message, /** @type {string} */ code) { super(message); this.code = code; }
}

/**
 * Makes the folder `name` in the open folder `fd` and syncs `fd`; one there
 * already is left as it is. One made here whose sync failed is removed
 * again: left, the next walk would pass through it as if it were on the
 * disk, and the disk reports a lost write-back only once.
 * @param {number} fd @param {string} name
 */
function makeAt(fd, name) {
  try { mkdirSync(inside(fd, name)); } catch (e) { if (/** @type {any} */ (e).code === "EEXIST") return; throw e; }
  try { fsyncSync(fd); } catch (e) { try { rmdirSync(inside(fd, name)); } catch {} throw e; }
}

/**
 * Makes the folder `dir` (absolute) and each missing one above it, each new
 * name synced into its parent (one whose sync failed removed again), so that
 * a file saved into folders the person named, not there yet, lasts as the
 * save does. One there already is left as it is.
 * @param {string} dir
 */
function makeBase(dir) {
  try { mkdirSync(dir); } catch (e) {
    const code = /** @type {any} */ (e).code;
    if (code === "EEXIST") return;
    if (code !== "ENOENT") throw e;
    makeBase(path.dirname(dir));
    try { mkdirSync(dir); } catch (again) { if (/** @type {any} */ (again).code === "EEXIST") return; throw again; }
  }
  const parent = openSync(path.dirname(dir), FOLDER);
  try { fsyncSync(parent); } catch (e) { try { rmdirSync(dir); } catch {} throw e; } finally { closeSync(parent); }
}

/**
 * The folder `rel` ("a/b") beneath `base`, open (the caller closes it). With
 * `create`, missing folders are made on the way, each parent synced. A link
 * or a file on the way fails with a LinkError, a missing folder otherwise
 * with ENOENT. The base itself is the caller's, but for the map folder,
 * which is walked to from the root.
 * @param {string} base @param {string} rel @returns {number}
 */
function folderBeneath(base, rel, create = false) {
  // The map folder is reached from the codebase's root like the rest: a
  // .tarvo swapped for a link while the server runs (a branch switched to)
  // is never gone through.
  const from = base === HERE ? ROOT : base;
  const names = [...(base === HERE ? MAP_FROM_ROOT : []), ...rel.split("/")];
  if (create) makeBase(path.resolve(from));
  let fd = openSync(from, FOLDER);
  try {
    let walked = from;
    for (const name of names.filter(Boolean)) {
      if (name === "." || name === "..") throw new Error("no '.' or '..' beneath the map folder: " + rel);
      walked = path.join(walked, name);
      if (create) makeAt(fd, name);
      let next;
      try { next = openSync(inside(fd, name), FOLDER | constants.O_NOFOLLOW); } catch (e) {
        const code = /** @type {any} */ (e).code;
        if (code === "ELOOP" || code === "ENOTDIR") throw new LinkError(walked + " is a link or not a folder: the map server does not go through it", code);
        throw e;
      }
      closeSync(fd);
      fd = next;
    }
    return fd;
  } catch (e) {
    closeSync(fd);
    throw e;
  }
}

/** `rel` as its folder and its name. @param {string} rel */
const split = (rel) => ({ folder: rel.slice(0, Math.max(0, rel.lastIndexOf("/"))), name: rel.slice(rel.lastIndexOf("/") + 1) });

/**
 * Replaces the file `rel` beneath `base`, on the disk before it returns: a
 * temporary sibling made afresh, synced, renamed over the file (a link there
 * is replaced, not followed), and the folder synced. `mode` is the new
 * file's, less the umask.
 * @param {string} base @param {string} rel @param {string | Uint8Array} data
 */
function writeBeneath(base, rel, data, mode = 0o666) {
  const { folder, name } = split(rel);
  const dir = folderBeneath(base, folder, true);
  const tmp = name + "." + process.pid + "." + randomBytes(6).toString("hex") + ".tmp";
  let fd = -1;
  try {
    fd = openSync(inside(dir, tmp), constants.O_WRONLY | constants.O_CREAT | constants.O_EXCL | constants.O_NOFOLLOW, mode);
    const bytes = typeof data === "string" ? Buffer.from(data) : data;
    for (let at = 0; at < bytes.length;) at += writeSync(fd, bytes, at, bytes.length - at);
    fsyncSync(fd);
    closeSync(fd);
    fd = -1;
    renameSync(inside(dir, tmp), inside(dir, name));
    fsyncSync(dir);
  } catch (e) {
    if (fd >= 0) closeSync(fd);
    try { unlinkSync(inside(dir, tmp)); } catch {}
    throw e;
  } finally {
    closeSync(dir);
  }
}

/**
 * Removes `rel` beneath HERE (a folder whole with `recursive`); a link is
 * removed, never followed. The folder is synced after, so that a removal
 * answered as done (an undo's snapshot) does not come back with a power cut.
 * @param {string} rel
 */
function removeBeneath(rel, recursive = false) {
  const { folder, name } = split(rel);
  let dir;
  try { dir = folderBeneath(HERE, folder); } catch (e) { if (/** @type {any} */ (e).code === "ENOENT") return; throw e; }
  try {
    removeAt(dir, name, recursive);
    fsyncSync(dir);
  } finally {
    closeSync(dir);
  }
}

/**
 * Removes the entry `name` of the open folder `dir` through descriptors all
 * the way down: a folder (with `recursive`) is opened without following a
 * link and emptied through its own descriptor, anything else is unlinked.
 * @param {number} dir @param {string} name @param {boolean} recursive
 */
function removeAt(dir, name, recursive) {
  let folder;
  try { folder = openSync(inside(dir, name), FOLDER | constants.O_NOFOLLOW); } catch (e) {
    const code = /** @type {any} */ (e).code;
    if (code === "ENOENT") return;
    if (code !== "ELOOP" && code !== "ENOTDIR") throw e;
    try { unlinkSync(inside(dir, name)); } catch (gone) { if (/** @type {any} */ (gone).code !== "ENOENT") throw gone; }
    return;
  }
  try {
    if (!recursive) throw Object.assign(new Error("a folder, removed only whole: " + name), { code: "EISDIR" });
    for (const entry of readdirSync(inside(folder, "."))) removeAt(folder, entry, true);
  } finally { closeSync(folder); }
  rmdirSync(inside(dir, name));
}

/** The bytes of the regular file `name` in the open folder `dir`, null when there is none; a link there fails. @param {number} dir @param {string} name @param {string} where */
function readAt(dir, name, where) {
  try {
    return readBounded(inside(dir, name), MAP_FILE_LIMIT, { follow: false });
  } catch (e) {
    const error = /** @type {any} */ (e);
    if (error.code === "ENOENT") return null;
    if (error.code === "ELOOP") throw new LinkError(where + " is a link: the map server does not follow it", "ELOOP");
    error.message = String(error.message).replace(inside(dir, name), where);
    throw error;
  }
}

/** The bytes of the file `rel` beneath HERE, null when it or a folder on the way is missing. @param {string} rel */
function readBeneath(rel) {
  const { folder, name } = split(rel);
  let dir;
  try { dir = folderBeneath(HERE, folder); } catch (e) { if (/** @type {any} */ (e).code === "ENOENT") return null; throw e; }
  try { return readAt(dir, name, path.join(HERE, rel)); } finally { closeSync(dir); }
}

/** A map file's text; a missing one is an error. @param {string} rel */
function mapText(rel) {
  const bytes = readBeneath(rel);
  if (!bytes) throw new Error(path.join(HERE, rel) + " is missing");
  return bytes.toString("utf8");
}
/** A map file's JSON, null when it cannot be read. @param {string} rel */
function mapJson(rel) {
  try { return JSON.parse(mapText(rel)); } catch { return null; }
}

// ---------------------------------------------------------------- more small helpers

const pretty = (/** @type {unknown} */ v) => JSON.stringify(v, null, 2) + "\n";
function alive(/** @type {unknown} */ pid) {
  if (!Number.isInteger(pid) || /** @type {number} */ (pid) <= 0) return false;
  try { process.kill(/** @type {number} */ (pid), 0); return true; } catch (e) { return /** @type {any} */ (e).code === "EPERM"; }
}
export const fileHash = (/** @type {string} */ file) => createHash("sha1").update(readBounded(file)).digest("hex").slice(0, 12);

const GRAPH_LANG = mapJson("graph.json")?.meta?.language === "en" ? "en" : "pt-BR";
const t = (/** @type {string} */ pt, /** @type {string} */ en) => (GRAPH_LANG === "en" ? en : pt);

// A status answer is a few hundred bytes (two paths at most of its own).
const ANSWER_LIMIT = 64 * 1024;

/**
 * GET a server path with the token; null on any failure, a body past
 * `limit` bytes or no whole answer within `ms` (a peer that sends a byte
 * now and then would hold an idle timeout off for ever).
 * @param {number} port @param {string} p @param {string} token
 */
export function getJson(port, p, token, ms = 3000, limit = ANSWER_LIMIT) {
  return new Promise((resolve) => {
    const req = http.get({ host: "127.0.0.1", port, path: p, headers: { "x-vexil-token": token, host: "127.0.0.1:" + port } }, (res) => {
      /** @type {Buffer[]} */
      const body = [];
      let size = 0;
      res.on("data", (/** @type {Buffer} */ c) => {
        size += c.length;
        if (size > limit) req.destroy();
        else body.push(c);
      });
      res.on("end", () => {
        clearTimeout(deadline);
        // The read that passed the cap may have brought the answer's end too,
        // which still comes after the request is destroyed.
        if (size > limit) return resolve(null);
        try { resolve(res.statusCode === 200 ? JSON.parse(Buffer.concat(body).toString("utf8")) : null); } catch { resolve(null); }
      });
      // Cut short (past the cap, at the deadline, by the peer): no answer.
      res.on("close", () => { clearTimeout(deadline); resolve(null); });
    });
    const deadline = setTimeout(() => req.destroy(), ms);
    req.on("error", () => { clearTimeout(deadline); resolve(null); });
  });
}

/** Whether /proc says this pid runs `script`, this map's serve.mjs. @param {number} pid @param {string} [script] */
function runsThisServer(pid, script = SELF) {
  try {
    const argv = readFileSync("/proc/" + pid + "/cmdline", "utf8").split("\0");
    const wanted = realpathSync(script);
    return argv.some((a) => { try { return realpathSync(path.resolve("/proc/" + pid + "/cwd", a)) === wanted; } catch { return false; } });
  } catch {
    return false;
  }
}

/**
 * The inodes of the sockets that listen on 127.0.0.1:`port`, as a
 * /proc/net/tcp table lists them.
 * @param {string} table @param {number} port
 */
export function listeningInodes(table, port) {
  const local = tcpEnd("127.0.0.1", port);
  /** @type {Set<string>} */
  const inodes = new Set();
  for (const line of local ? table.split("\n").slice(1) : []) {
    const f = line.trim().split(/\s+/);
    // 0A is LISTEN.
    if (f[1] === local && f[3] === "0A" && /^\d+$/.test(f[9] ?? "")) inodes.add(f[9]);
  }
  return inodes;
}

/** Whether the process `pid` holds a socket that listens on 127.0.0.1:`port`. @param {number} pid @param {number} port */
function listensOn(pid, port) {
  let inodes, fds;
  try {
    inodes = listeningInodes(readFileSync("/proc/net/tcp", "utf8"), port);
    fds = inodes.size ? readdirSync("/proc/" + pid + "/fd") : [];
  } catch {
    return false;
  }
  return fds.some((fd) => {
    try { return inodes.has(/^socket:\[(\d+)\]$/.exec(readlinkSync("/proc/" + pid + "/fd/" + fd))?.[1] ?? ""); } catch { return false; }
  });
}

/**
 * Whether the record names a live server of `script` (this map's
 * serve.mjs) that itself listens on the recorded port: only then does the
 * record's token go to that port. A record left by a server that died
 * names a port that any local program may hold by now, under a pid that
 * may be another's.
 * @param {any} rec @param {string} [script]
 */
export function recordedServer(rec, script = SELF) {
  if (!rec || !alive(rec.pid) || !Number.isInteger(rec.port) || typeof rec.token !== "string") return false;
  return runsThisServer(rec.pid, script) && listensOn(rec.pid, rec.port);
}

/**
 * The recorded server's pid when /proc shows it runs `script`, this map's
 * serve.mjs; nothing is asked of the port, which another may hold. A reused
 * pid is never signalled.
 * @param {any} rec @param {string} [script]
 */
export function ownedPid(rec, script = SELF) {
  return rec && alive(rec.pid) && runsThisServer(rec.pid, script) ? rec.pid : null;
}

async function stopCommand() {
  const rec = mapJson(RECORD);
  const pid = ownedPid(rec);
  if (rec) removeBeneath(RECORD);
  if (pid === null) {
    process.stdout.write(t("O servidor do Orvix não estava rodando.", "The Orvix server was not running.") + "\n");
    return;
  }
  try { process.kill(pid, "SIGTERM"); } catch {}
  for (let i = 0; i < 20 && alive(pid); i++) await new Promise((r) => setTimeout(r, 150));
  process.stdout.write(t("Servidor do Orvix parado (", "Orvix server stopped (") + rec.url + ").\n");
}

// ---------------------------------------------------------------- agents

/** A command on the path, or null. @param {string} name */
function onPath(name) {
  for (const dir of (process.env.PATH ?? "").split(":").filter(Boolean)) {
    const p = path.join(dir, name);
    try { accessSync(p, constants.X_OK); if (statSync(p).isFile()) return p; } catch {}
  }
  return null;
}

/** How to run an agent file: a JavaScript entry point runs under this Node.js. @param {string} file */
function commandFor(file) {
  let js = /\.(m|c)?js$/.test(file);
  if (!js) {
    try { js = /^#!.*\bnode\b/.test(readBounded(file, 200, { cut: true }).toString("utf8").split("\n")[0]); } catch {}
  }
  return js ? [process.execPath, file] : [file];
}

/**
 * The words handed as --vund-command (a JSON list of texts), or null when
 * none were. A damaged list is an error, never the agent alone, which would
 * then start as the project's files pick it.
 * @param {string | true | undefined} handed @returns {string[] | null}
 */
export function handedCommand(handed) {
  if (handed === undefined) return null;
  let words;
  try {
    words = typeof handed === "string" ? JSON.parse(handed) : null;
  } catch {
    words = null;
  }
  const word = (/** @type {unknown} */ value) => typeof value === "string" && value !== "";
  if (!Array.isArray(words) || words.length === 0 || !words.every(word)) throw new Error("--vund-command: invalid command");
  return words;
}

/**
 * Finds an agent: its option or variable (a path, or a bare name on the
 * path), else the path, else the usual per-user folders.
 * @param {string} engine @param {string | undefined} given
 */
export function findAgent(engine, given) {
  if (given) {
    const p = given.includes("/") ? path.resolve(given) : onPath(given);
    if (p && existsSync(p)) return { path: p, cmd: commandFor(p) };
    return null;
  }
  const found = onPath(engine);
  if (found) return { path: found, cmd: commandFor(found) };
  const home = os.homedir();
  const dirs = engine === "vund" ? [".local/bin", ".bun/bin"] : engine === "claude" ? [".local/bin"] : [];
  for (const d of dirs) {
    const p = path.join(home, d, engine);
    try { accessSync(p, constants.X_OK); return { path: p, cmd: commandFor(p) }; } catch {}
  }
  return null;
}

/** The agents' environment: no markers of a nested Claude Code or Codex session. */
export function agentEnv(/** @type {Record<string, string>} */ extra = {}) {
  /** @type {Record<string, string | undefined>} */
  const env = { ...process.env };
  for (const k of Object.keys(env)) if (k === "CLAUDECODE" || k.startsWith("CLAUDE_CODE_") || /^CODEX_(THREAD_ID|SESSION_ID|SANDBOX.*|CI|MANAGED_BY_NPM)$/.test(k)) delete env[k];
  return { ...env, ...extra };
}

/** The engine wanted and the order in which engines are sought. @param {Record<string, string | true>} o @param {any} graph */
export function engineChoice(o, graph) {
  const named = [str(o.engine), process.env.VEXIL_ENGINE, o.vund !== undefined ? "vund" : undefined].find((e) => e && ENGINES.includes(e));
  const recorded = graph?.meta?.agent;
  const want = named ?? (ENGINES.includes(recorded) ? recorded : "claude");
  return { want, explicit: Boolean(named), order: named ? [named] : [want, ...ENGINES.filter((e) => e !== want)] };
}

/**
 * What a `--version` run printed, kept up to `limit` bytes: `overLimit` is
 * called once when it passes them. Its answer is the first line of the
 * output of a run that exited with 0, or null (also past the limit).
 * @param {() => void} overLimit
 */
export function versionOutput(overLimit, limit = VERSION_OUTPUT_LIMIT) {
  /** @type {Buffer[]} */
  let out = [];
  let size = 0;
  let over = false;
  return {
    /** @param {Buffer} c */
    push: (c) => {
      if (over) return;
      out.push(c);
      size += c.length;
      if (size > limit) { over = true; out = []; overLimit(); }
    },
    /** @param {number | null} code @returns {string | null} */
    answer: (code) => (code === 0 && !over ? Buffer.concat(out).toString("utf8").trim().split("\n")[0] || null : null),
  };
}

/** Runs `cmd --version` within 15 s; the first output line, or null (also past VERSION_OUTPUT_LIMIT). @param {string[]} cmd */
function versionOf(cmd) {
  return new Promise((resolve) => {
    const child = spawn(cmd[0], [...cmd.slice(1), "--version"], { stdio: ["ignore", "pipe", "ignore"], env: agentEnv(), detached: true });
    const timer = setTimeout(() => killGroup(child, "SIGKILL"), VERSION_LIMIT_MS);
    const out = versionOutput(() => killGroup(child, "SIGKILL"));
    closeAfterExit(child);
    child.stdout.on("data", out.push);
    child.on("error", () => { clearTimeout(timer); resolve(null); });
    child.on("close", (code) => {
      clearTimeout(timer);
      // What it left in its group ends with it (the group alone: its own pid may be another's by now).
      if (child.pid) try { process.kill(-child.pid, "SIGKILL"); } catch {}
      resolve(out.answer(code));
    });
  });
}

/**
 * What a child took out of its group (a session of its own) may hold its
 * output for ever: a moment after the child's exit its streams are closed
 * all the same, so that its close comes. One more pass of the loop's reads
 * first: what it wrote before it exited is not lost.
 * @param {import("node:child_process").ChildProcess} child
 */
function closeAfterExit(child) {
  /** @type {NodeJS.Timeout | undefined} */
  let grace;
  child.once("exit", () => {
    grace = setTimeout(() => setImmediate(() => { child.stdout?.destroy(); child.stderr?.destroy(); }), EXIT_GRACE_MS);
  });
  child.once("close", () => clearTimeout(grace));
}

/**
 * The processes whose parent chain leads to `pid` and that left its group
 * (for a group or session of their own), read from /proc. The Builder's
 * worker and the code map's server each hold this function; a test keeps the
 * two the same.
 * @param {number} pid
 * @returns {number[]}
 */
function outsideGroup(pid) {
  /** @type {Map<number, { pid: number, group: number }[]>} */
  const children = new Map();
  let names = [];
  try {
    names = readdirSync("/proc").filter((name) => /^\d+$/.test(name));
  } catch {
    return [];
  }
  for (const name of names) {
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue; // gone meanwhile
    }
    // The name in parentheses may hold anything; state, parent and group follow it.
    const [, parent, group] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const list = children.get(Number(parent)) ?? [];
    list.push({ pid: Number(name), group: Number(group) });
    children.set(Number(parent), list);
  }
  const away = [];
  const queue = [pid];
  for (let at = 0; at < queue.length; at += 1) {
    for (const kid of children.get(queue[at]) ?? []) {
      queue.push(kid.pid);
      if (kid.group !== pid) away.push(kid.pid);
    }
  }
  return away;
}

/**
 * `sig` to the child's group; when that has gone, to the child through its
 * handle, which sends nothing once it has been reaped (its pid may be
 * another's by then). What the child took out of its group is out of reach
 * of the group's kill and, this server outliving the application, would
 * run on for ever: it is listed first, while the tree is whole, and only
 * while the child is not reaped, and gets `sig` too.
 * @param {import("node:child_process").ChildProcess} child @param {NodeJS.Signals} sig
 */
function killGroup(child, sig) {
  if (!child.pid) return;
  const away = child.exitCode === null && child.signalCode === null ? outsideGroup(child.pid) : [];
  try { process.kill(-child.pid, sig); } catch { try { child.kill(sig); } catch {} }
  for (const pid of away) try { process.kill(pid, sig); } catch {}
}

// ---------------------------------------------------------------- the loaded map

/** The page, the model and the look-up code (and its text); a half-written map keeps the old ones. */
const map = { page: "", graph: /** @type {any} */ (null), Query: /** @type {any} */ (null), queryText: "" };

/** Evaluates the look-up part of query.mjs (everything above its cli mark). @param {string} text */
export function lookupFrom(text) {
  const at = text.indexOf(CLI_MARK);
  if (at < 0) throw new Error("query.mjs has no look-up part");
  return new Function(text.slice(0, at) + "\nreturn createGraphQuery;")();
}

/**
 * The engine's check of a map that changed while the server runs, given by
 * open.mjs (`--check-engine`); a server started by hand has none.
 * @type {((files: { page: string, graphText: string, queryText: string }) => boolean) | null}
 */
let mapCheck = null;

/** Loads the map; false, keeping the map before, when the engine's check refuses it. */
function loadMap() {
  const files = { page: mapText("index.html"), graphText: mapText("graph.json"), queryText: mapText("query.mjs") };
  // The page gets the token that runs the agent and the look-up code runs
  // here: a copy committed over the engine's must not be taken up.
  if (mapCheck && !mapCheck(files)) return false;
  const graph = JSON.parse(files.graphText);
  const Query = lookupFrom(files.queryText);
  Object.assign(map, { page: files.page, graph, Query, queryText: files.queryText });
  return true;
}

// ---------------------------------------------------------------- server state

/** Milliseconds on the steady clock: a wall clock set forward or back neither ends an idle server early nor keeps it for ever. */
const idleClock = () => performance.now();

const state = {
  port: 0, token: "", hash: "", want: "claude", explicit: false, model: /** @type {string | null} */ (null),
  /** The engine folder that checks a changed map (`--check-engine`), so that open can tell a server started by hand. */
  checks: /** @type {string | null} */ (null),
  agent: /** @type {{ engine: string, path: string, cmd: string[], version: string | null } | null} */ (null),
  tabs: /** @type {Set<http.ServerResponse>} */ (new Set()), lastIdle: idleClock(), idleMinutes: 0,
  runs: /** @type {Map<string, import("node:child_process").ChildProcess>} */ (new Map()), changing: false,
  sessions: /** @type {Map<string, { turns: { q: string, a: string }[], resume?: string }>} */ (new Map()),
};

function settings() {
  const a = state.agent;
  return {
    token: state.token, cli: Boolean(a), engine: a?.engine ?? null, want: state.want, version: a?.version ?? null, model: state.model,
    change: canChange(),
  };
}

/** The page with the settings injected before </head>. */
function servedPage() {
  const json = JSON.stringify(settings()).replace(/</g, "\\u003c");
  const tag = "<script>window.VEXIL_SERVER = " + json + ";</script>";
  const at = map.page.indexOf("</head>");
  return at < 0 ? tag + map.page : map.page.slice(0, at) + tag + map.page.slice(at);
}

// ---------------------------------------------------------------- HTTP

/** @param {http.ServerResponse} res @param {number} code @param {unknown} [body] */
function send(res, code, body) {
  if (body === undefined) { res.writeHead(code, { "content-length": 0 }); res.end(); return; }
  const text = typeof body === "string" ? body : JSON.stringify(body);
  res.writeHead(code, { "content-type": typeof body === "string" ? "text/plain; charset=utf-8" : "application/json; charset=utf-8", "cache-control": "no-store" });
  res.end(text);
}

/** The whole body, or null after ending the connection when it grows past the limit. @param {http.IncomingMessage} req @param {number} limit */
function readBody(req, limit) {
  return new Promise((resolve) => {
    let body = "";
    let over = false;
    req.setEncoding("utf8");
    req.on("data", (c) => {
      if (over) return;
      body += c;
      if (body.length > limit) { over = true; req.socket.destroy(); resolve(null); }
    });
    req.on("end", () => { if (!over) resolve(body); });
    req.on("error", () => resolve(null));
  });
}
const parseJson = (/** @type {string} */ s) => { try { const v = JSON.parse(s || "{}"); return v && typeof v === "object" && !Array.isArray(v) ? v : null; } catch { return null; } };

/** A token that matches; an empty expected token never does. @param {unknown} given */
const sameToken = (given, token = state.token) => {
  if (!token || typeof given !== "string" || Buffer.byteLength(given) !== Buffer.byteLength(token)) return false;
  return timingSafeEqual(Buffer.from(given), Buffer.from(token));
};

/** Host and same-origin rules and the token; answers whether the request may go on. @param {http.IncomingMessage} req @param {URL} url @param {number} [port] @param {string} [token] */
export function allowed(req, url, port = state.port, token = state.token) {
  const host = req.headers.host ?? "";
  if (host !== "127.0.0.1:" + port && host !== "localhost:" + port) return "host";
  if (!url.pathname.startsWith("/api/")) return "ok";
  const origin = req.headers.origin;
  if (origin !== undefined && origin !== "http://" + host) return "forbidden";
  if (sameToken(req.headers["x-vexil-token"], token)) return "ok";
  if (url.pathname === "/api/events" && sameToken(url.searchParams.get("token"), token)) return "ok";
  if (url.pathname === "/api/export" && req.method === "POST" && String(req.headers["content-type"]).startsWith("application/x-www-form-urlencoded")) return "form";
  return "forbidden";
}

/**
 * One end of a connection as /proc/net/tcp writes it ("0100007F:1F90"): the
 * IPv4 address in this machine's byte order, then the port; null for any
 * other address. @param {string | undefined} address @param {number | undefined} port
 */
function tcpEnd(address, port) {
  const bytes = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(address ?? "")?.slice(1).map(Number);
  if (!bytes || bytes.some((b) => b > 255) || !Number.isInteger(port)) return null;
  if (os.endianness() === "LE") bytes.reverse();
  const hex = (/** @type {number} */ n, /** @type {number} */ width) => n.toString(16).toUpperCase().padStart(width, "0");
  return bytes.map((b) => hex(b, 2)).join("") + ":" + hex(Number(port), 4);
}

/**
 * The uid that owns the socket at `from` connected to `to`, as a
 * /proc/net/tcp table lists it; null when the table has no such socket.
 * @param {string} table @param {{ address?: string, port?: number }} from @param {{ address?: string, port?: number }} to
 */
export function tcpOwner(table, from, to) {
  const local = tcpEnd(from.address, from.port);
  const remote = tcpEnd(to.address, to.port);
  if (!local || !remote) return null;
  for (const line of table.split("\n").slice(1)) {
    const f = line.trim().split(/\s+/);
    // A socket in TIME_WAIT (06) has no owner left; the table lists it as root's.
    if (f[1] === local && f[2] === remote && f[3] !== "06" && /^\d+$/.test(f[7] ?? "")) return Number(f[7]);
  }
  return null;
}

/** @type {WeakMap<import("node:net").Socket, Promise<boolean>>} */
const peers = new WeakMap();

/**
 * Whether the other end of a connection is a process of this user. Every
 * local account reaches 127.0.0.1, and the page hands out the token that
 * runs the agent as this user, so the kernel's table of loopback sockets is
 * asked whose the client's socket is, once per connection. Where there is
 * no such table (not Linux) nothing can be told and nothing is refused.
 * @param {import("node:net").Socket} socket
 */
function ownPeer(socket) {
  if (process.platform !== "linux" || typeof process.getuid !== "function") return Promise.resolve(true);
  let known = peers.get(socket);
  if (!known) {
    const uid = process.getuid();
    known = readFile("/proc/net/tcp", "utf8").then(
      (table) => tcpOwner(table, { address: socket.remoteAddress, port: socket.remotePort }, { address: socket.localAddress, port: socket.localPort }) === uid,
      () => false);
    peers.set(socket, known);
  }
  return known;
}

/** @param {http.IncomingMessage} req @param {http.ServerResponse} res */
async function handle(req, res) {
  if (!(await ownPeer(req.socket))) return send(res, 403);
  let url;
  try { url = new URL(req.url ?? "/", "http://127.0.0.1"); } catch { return send(res, 400, "endereço inválido"); }
  const verdict = allowed(req, url);
  if (verdict === "host") return send(res, 403, "unknown host");
  if (verdict === "forbidden") return send(res, 403);
  if (url.pathname.startsWith("/api/")) return api(req, res, url, verdict === "form");
  if (req.method !== "GET" && req.method !== "HEAD") return send(res, 405);
  if (url.pathname === "/" || url.pathname === "/index.html") {
    res.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" });
    return res.end(servedPage());
  }
  return staticFile(res, url.pathname);
}

const TYPES = /** @type {Record<string, string>} */ ({
  ".html": "text/html; charset=utf-8", ".json": "application/json; charset=utf-8", ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8", ".svg": "image/svg+xml",
});

/**
 * The bytes of the file a path names beneath the map folder (`base`), read
 * like the map's own files: the folders on the way opened without following
 * a link, and the map folder reached from the root, so a .tarvo swapped for
 * a link (a branch switched to) never hands out the folder it leads to.
 * Null for a file under .cache, a path with "." or "..", a link, or anything
 * but a regular file; "bad" for a path that does not decode.
 * @param {string} pathname @param {string} [base]
 * @returns {Buffer | null | "bad"}
 */
export function servedBytes(pathname, base = HERE) {
  let decoded;
  try { decoded = decodeURIComponent(pathname); } catch { return "bad"; }
  if (decoded.includes("\0")) return "bad";
  const names = decoded.split("/").filter(Boolean);
  if (!names.length || names[0] === ".cache" || names.some((n) => n === "." || n === "..")) return null;
  const { folder, name } = split(names.join("/"));
  let dir;
  try { dir = folderBeneath(base, folder); } catch { return null; }
  try { return readAt(dir, name, name); } catch { return null; } finally { closeSync(dir); }
}

function staticFile(/** @type {http.ServerResponse} */ res, /** @type {string} */ pathname) {
  const bytes = servedBytes(pathname);
  if (bytes === "bad") return send(res, 400, "endereço inválido");
  if (!bytes) return send(res, 404, "não encontrado");
  // Any other file of the folder may have come with the project: a page or
  // an SVG of its own runs in an origin of its own, never the page's with
  // its token, and nothing is read as a type it does not say it is.
  res.writeHead(200, {
    "content-type": TYPES[path.extname(decodeURIComponent(pathname)).toLowerCase()] ?? "application/octet-stream",
    "content-security-policy": "sandbox",
    "x-content-type-options": "nosniff",
  });
  res.end(bytes);
}

/** @param {http.IncomingMessage} req @param {http.ServerResponse} res @param {URL} url @param {boolean} form */
async function api(req, res, url, form) {
  const route = req.method + " " + url.pathname;
  if (form && route !== "POST /api/export") return send(res, 403);
  switch (route) {
    case "GET /api/events": return events(req, res);
    case "GET /api/status": return send(res, 200, { tabs: state.tabs.size, pid: process.pid, hash: state.hash, root: ROOT, checks: state.checks });
    case "GET /api/health": return send(res, 200, { ...pick(settings(), ["cli", "engine", "want", "version", "model"]), path: state.agent?.path ?? null, command: state.agent?.cmd ?? null });
    case "GET /api/flows": return sendList(res, "custom-flows.json", "flows");
    case "POST /api/flows": case "DELETE /api/flows": return flowsChange(req, res);
    case "GET /api/health/dismissed": return sendList(res, "health-dismissed.json", "dismissed");
    case "POST /api/health/dismissed": case "DELETE /api/health/dismissed": return dismissedChange(req, res);
    case "POST /api/plan/undo": return send(res, 200, await undo());
    case "POST /api/cancel": for (const c of state.runs.values()) killGroup(c, "SIGKILL"); return send(res, 204);
    case "POST /api/export": return exportRequest(req, res, form);
    case "POST /api/ask": return askRequest(req, res);
    default: return send(res, 404);
  }
}
const pick = (/** @type {any} */ o, /** @type {string[]} */ keys) => Object.fromEntries(keys.map((k) => [k, o[k]]));

/** @param {http.IncomingMessage} req @param {http.ServerResponse} res */
function events(req, res) {
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-store", connection: "keep-alive" });
  res.write("retry: 1000\n\n");
  state.tabs.add(res);
  req.on("close", () => {
    state.tabs.delete(res);
    if (!state.tabs.size) state.lastIdle = idleClock();
  });
}

function broadcastReload() {
  for (const tab of state.tabs) tab.write("event: reload\ndata: {}\n\n");
}

/**
 * A saved list: none saved yet is empty. A file there that is not one (a
 * link, unreadable, not UTF-8, not JSON, no list under `key`) is a LinkError
 * or a DamagedList, so that no save replaces what could not be read (read
 * with U+FFFD in place of bytes that are not UTF-8, a list written back
 * would lose them).
 * @param {string} file @param {string} key
 */
function savedList(file, key) {
  const bytes = readBeneath(file);
  if (bytes === null) return [];
  let data;
  try {
    data = JSON.parse(new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes));
  } catch {}
  if (!Array.isArray(data?.[key])) throw new DamagedList(file);
  return data[key];
}

/** A saved list that does not read as one: it is left as it is. */
class DamagedList extends Error {
  constructor(/** @type {string} */ file) {
    super(t(file + " não é uma lista válida; o arquivo foi deixado como está.", file + " is not a valid list; the file was left as it is."));
  }
}

/** A saved list's answer to the page, or its error. @param {http.ServerResponse} res @param {string} file @param {string} key */
function sendList(res, file, key) {
  try {
    return send(res, 200, { [key]: savedList(file, key) });
  } catch (e) {
    return saveFailed(res, file, e, true);
  }
}

/** @param {http.IncomingMessage} req @param {http.ServerResponse} res */
async function flowsChange(req, res) {
  const raw = await readBody(req, LIMITS.flows);
  if (raw === null) return;
  const body = parseJson(raw);
  let flows;
  try {
    flows = savedList("custom-flows.json", "flows");
  } catch (e) {
    return saveFailed(res, "custom-flows.json", e);
  }
  if (req.method === "POST") {
    const flow = body?.flow;
    if (!flow || typeof flow !== "object" || typeof flow.id !== "string" || !Array.isArray(flow.steps)) return send(res, 400, { error: "flow needs id and steps" });
    flows = flows.filter((/** @type {any} */ f) => f?.id !== flow.id).concat([{ ...flow, createdAt: new Date().toISOString() }]);
  } else {
    if (typeof body?.id !== "string") return send(res, 400, { error: "id is required" });
    flows = flows.filter((/** @type {any} */ f) => f?.id !== body.id);
  }
  try { writeBeneath(HERE, "custom-flows.json", pretty({ flows })); } catch (e) { return saveFailed(res, "custom-flows.json", e); }
  send(res, 200, { flows });
}

const cut = (/** @type {unknown} */ v, /** @type {number} */ n) => (typeof v === "string" ? v.slice(0, n) : undefined);

/** A dismissal as kept: bounded texts, the time set here. @param {any} body */
export function cleanDismissal(body) {
  if (typeof body?.id !== "string") return null;
  /** @type {Record<string, unknown>} */
  const d = { id: body.id.slice(0, 2000) };
  if (Array.isArray(body.locations)) d.locations = body.locations.filter((/** @type {unknown} */ l) => typeof l === "string").slice(0, 500).map((/** @type {string} */ l) => l.slice(0, 1000));
  if (typeof body.severity === "string") d.severity = body.severity.slice(0, 20);
  if (typeof body.reason === "string") d.reason = body.reason.slice(0, 1000);
  d.at = new Date().toISOString();
  return d;
}

/** @param {http.IncomingMessage} req @param {http.ServerResponse} res */
async function dismissedChange(req, res) {
  const raw = await readBody(req, LIMITS.dismissed);
  if (raw === null) return;
  const body = parseJson(raw);
  if (typeof body?.id !== "string") return send(res, 400, { error: "id is required" });
  let list;
  try {
    list = savedList("health-dismissed.json", "dismissed").filter((/** @type {any} */ d) => d?.id !== body.id);
  } catch (e) {
    return saveFailed(res, "health-dismissed.json", e);
  }
  if (req.method === "POST") list = list.concat([cleanDismissal(body)]);
  try { writeBeneath(HERE, "health-dismissed.json", pretty({ dismissed: list })); } catch (e) { return saveFailed(res, "health-dismissed.json", e); }
  send(res, 200, { dismissed: list });
}

/**
 * A save (or, with `reading`, a read of a saved list) that failed: the
 * details on the server's output, a short text for the page (a link in the
 * way or a damaged list is said as it is).
 * @param {http.ServerResponse} res @param {string} file @param {unknown} e @param {boolean} [reading]
 */
function saveFailed(res, file, e, reading = false) {
  const message = e instanceof Error ? e.message : String(e);
  process.stderr.write("✗ " + (reading ? "Não deu para ler " : "Não deu para guardar ") + file + ": " + message + "\n");
  const general = reading
    ? t("O servidor do mapa não conseguiu ler " + file + ". Os detalhes estão na saída dele.", "The map server could not read " + file + ". The details are in its output.")
    : t("O servidor do mapa não conseguiu guardar " + file + ". Os detalhes estão na saída dele.", "The map server could not save " + file + ". The details are in its output.");
  send(res, 500, { error: e instanceof LinkError || e instanceof DamagedList ? message : general });
}

// ---------------------------------------------------------------- export

const MODEL_START = "<script>window.VEXIL = ";
const MODEL_END = ";</script>";
const EXPORT_PARTS = ["flows", "notes", "recent", "health"];
/** An export failure whose message is meant for people. */
class PeopleError extends Error {}

/** Flows sent by the page, bounded; those already in the model are left out. @param {unknown} sent @param {any[]} known */
function sentFlows(sent, known) {
  const ids = new Set(known.map((f) => f?.id));
  const list = Array.isArray(sent) ? sent : [];
  return list.filter((f) => f && typeof f.id === "string" && !ids.has(f.id) && Array.isArray(f.steps)).slice(0, 50).map((f) => ({
    id: f.id.slice(0, 100), title: cut(f.title, 200) ?? "", description: cut(f.description, 1000) ?? "", custom: true,
    steps: f.steps.filter((/** @type {any} */ s) => s && typeof s.ref === "string").slice(0, 60).map((/** @type {any} */ s) => ({ ref: s.ref.slice(0, 300), note: cut(s.note, 2000) ?? "" })),
  })).filter((f) => f.steps.length >= 2);
}

const escapeModel = (/** @type {string} */ json) => json.replace(/<\/(script)/gi, "<\\/$1").replace(/<!--/g, "<\\u0021--").replace(/\u2028/g, "\\u2028").replace(/\u2029/g, "\\u2029");

/**
 * The page with its model cut down to what `include` names.
 * @param {string} page @param {string[]} include @param {unknown} flows @param {any[]} dismissed
 */
export function exportPage(page, include, flows, dismissed) {
  const start = page.indexOf(MODEL_START);
  const end = start < 0 ? -1 : page.indexOf(MODEL_END, start + MODEL_START.length);
  if (start < 0 || end < 0) throw new PeopleError(t("Este mapa é antigo demais para exportar. Atualize o Orvix primeiro.", "This map is too old to export. Update Orvix first."));
  const model = JSON.parse(page.slice(start + MODEL_START.length, end));
  const has = (/** @type {string} */ k) => include.includes(k);
  model.meta = { ...model.meta, root: null, repos: (model.meta?.repos ?? []).map((/** @type {any} */ r) => { const { remote, ...rest } = r; return rest; }), exported: { at: new Date().toISOString(), include } };
  if (has("flows")) model.flows = [...(model.flows ?? []), ...sentFlows(flows, model.flows ?? [])];
  else { model.flows = []; delete model.tour; }
  if (!has("notes")) for (const f of model.files ?? []) delete f.note;
  if (!has("recent")) delete model.recent;
  if (has("health") && model.health) model.health = { ...model.health, dismissed: dismissed.map((d) => ({ id: d.id, ...(d.at ? { at: d.at } : {}) })) };
  else delete model.health;
  return page.slice(0, start + MODEL_START.length) + escapeModel(JSON.stringify(model)) + page.slice(end);
}

/** `<project>-orvix.html`: the name lowercased, other runs as "-". */
export function exportName(/** @type {any} */ graph) {
  const slug = String(graph?.project?.name ?? graph?.meta?.rootName ?? "").toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
  return (slug || t("projeto", "project")) + "-orvix.html";
}

const includeOf = (/** @type {unknown} */ v) => (Array.isArray(v) ? v : String(v ?? "").split(",")).map((s) => String(s).trim()).filter((s) => EXPORT_PARTS.includes(s));

/** @param {http.IncomingMessage} req @param {http.ServerResponse} res @param {boolean} form */
async function exportRequest(req, res, form) {
  const raw = await readBody(req, LIMITS.export);
  if (raw === null) return;
  /** @type {any} */
  let body;
  if (form) {
    const f = new URLSearchParams(raw);
    if (!sameToken(f.get("token"))) return send(res, 403);
    let flows = [];
    try { flows = JSON.parse(f.get("flows") ?? "[]"); } catch {}
    body = { include: f.get("include") ?? "", flows };
  } else body = parseJson(raw) ?? {};
  try {
    const html = exportPage(mapText("index.html"), includeOf(body.include), body.flows, savedList("health-dismissed.json", "dismissed"));
    res.writeHead(200, { "content-type": "text/html; charset=utf-8", "content-disposition": 'attachment; filename="' + exportName(map.graph) + '"', "cache-control": "no-store" });
    res.end(html);
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    process.stderr.write("✗ Não deu para exportar o mapa: " + message + "\n");
    send(res, 500, { error: e instanceof PeopleError || e instanceof DamagedList ? message : t("O servidor do mapa não conseguiu exportar. Os detalhes estão na saída dele.", "The map server could not export. The details are in its output.") });
  }
}

function exportCommand(/** @type {string | undefined} */ target, /** @type {string | true | undefined} */ include) {
  try {
    const graph = mapJson("graph.json");
    const parts = include === undefined || include === true ? ["flows", "notes", "recent"] : includeOf(include);
    const html = exportPage(mapText("index.html"), parts, [], savedList("health-dismissed.json", "dismissed"));
    const file = path.resolve(target ?? path.join(HERE, exportName(graph)));
    // Into the map folder beneath it like the server's own files; elsewhere
    // into the folder the person named.
    const rel = path.relative(HERE, file);
    if (rel && !rel.startsWith("..") && !path.isAbsolute(rel)) writeBeneath(HERE, rel.split(path.sep).join("/"), html);
    else writeBeneath(path.dirname(file), path.basename(file), html);
    process.stdout.write(t("Mapa exportado para ", "Map exported to ") + file + " (" + (parts.join(", ") || t("só o mapa", "the map only")) + ")\n");
    if (parts.includes("health")) process.stdout.write(t("! A cópia inclui a saúde do código, que pode revelar pontos fracos: compartilhe com cuidado.", "! The copy includes the code health, which may reveal weak spots: share it with care.") + "\n");
    return 0;
  } catch (e) {
    process.stderr.write("✗ Não deu para exportar o mapa: " + (e instanceof Error ? e.message : String(e)) + "\n");
    return 1;
  }
}

// ---------------------------------------------------------------- the Vund map tools

/** The extension module that gives the Vund agent the map look-ups and nothing that writes. @param {string} lookup */
export function vundToolsModule(lookup) {
  const graphFile = JSON.stringify(path.join(HERE, "graph.json"));
  const allowed = JSON.stringify(TOOLS);
  return `// Map look-ups for questions asked from an Orvix map; written by the map server.
import { closeSync, constants, fstatSync, openSync, readSync, statSync } from "node:fs";
${lookup}
const GRAPH_FILE = ${graphFile};
const ALLOWED = ${allowed};
const MAP_FILE_LIMIT = ${MAP_FILE_LIMIT};
${readBounded}
let loaded = { mtime: -1, q: null };
function query() {
  const mtime = statSync(GRAPH_FILE).mtimeMs;
  if (mtime !== loaded.mtime) loaded = { mtime, q: createGraphQuery(JSON.parse(readBounded(GRAPH_FILE).toString("utf8"))) };
  return loaded.q;
}
function answer(fn) {
  let text;
  try { text = JSON.stringify(fn(query()), null, 1); } catch (e) { text = JSON.stringify({ error: e instanceof Error ? e.message : String(e) }); }
  return { content: [{ type: "text", text: text.slice(0, 40000) }] };
}
export default function registerMapTools(agent) {
  const z = agent.zod;
  const tool = (name, description, parameters, fn) => agent.registerTool({ name, label: name, description, approval: "read", parameters, execute: async (_id, p) => answer((q) => fn(q, p || {})) });
  tool("map_overview", "The map's parts, flows, counts and recent work.", z.object({}), (q) => q.overview());
  tool("find_items", "Find map items by words; kind is module, file, endpoint or symbol.", z.object({ query: z.string(), kind: z.enum(["module", "file", "endpoint", "symbol"]).optional() }), (q, p) => q.find(p.query, p.kind || null));
  tool("get_item", "One map item by id (n:..., f:..., r:..., s:...).", z.object({ id: z.string() }), (q, p) => q.show(p.id));
  tool("dependency_path", "The chain of links from one map item to another.", z.object({ from: z.string(), to: z.string() }), (q, p) => q.path(p.from, p.to));
  agent.on("before_agent_start", () => { if (typeof agent.setActiveTools === "function") agent.setActiveTools(ALLOWED); return undefined; });
  agent.on("tool_call", (event) => ALLOWED.includes(event && event.toolName) ? undefined
    : { block: true, reason: "Read-only question from the Orvix map: only " + ALLOWED.join(", ") + " are allowed." });
}
`;
}

// ---------------------------------------------------------------- asking

const SESSION_FORM = /^[0-9a-f]{16}$/;
const UUID_FORM = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const LOGIN_TEXT = /not logged in|logged out|\/login|log in again|sign in|authenticat|unauthori[sz]ed|\b401\b|no api key|(vund|claude|codex) login/i;
const LIMIT_TEXT = /rate.?limit|usage limit|\b429\b|too many requests/i;

/** A failure of an Ask run. */
export class AskFailure extends Error {
  constructor(/** @type {string} */ code, /** @type {string} */ message) { super(message); this.code = code; }
}
/** The code of a failure text: login, limits, or any other error. @param {string} text */
export const failureCode = (text) => (LOGIN_TEXT.test(text) ? "not_logged_in" : LIMIT_TEXT.test(text) ? "rate_limited" : "cli_error");

/** The first JSON object in a text: the whole text, a fenced block, or from the first "{" to the last "}". @param {string} text */
export function jsonIn(text) {
  const tries = [text.trim()];
  const fence = /```(?:json)?\s*\n([\s\S]*?)```/.exec(text);
  if (fence) tries.push(fence[1].trim());
  const a = text.indexOf("{"), b = text.lastIndexOf("}");
  if (a >= 0 && b > a) tries.push(text.slice(a, b + 1));
  for (const s of tries) {
    try { const v = JSON.parse(s); if (v && typeof v === "object" && !Array.isArray(v)) return v; } catch {}
  }
  return null;
}

/** What does not fit a schema (objects, required keys, strings, enums, arrays). @param {unknown} v @param {any} schema @param {string} at */
export function schemaProblems(v, schema, at = "reply") {
  /** @type {string[]} */
  const out = [];
  if (schema.type === "object") {
    if (!v || typeof v !== "object" || Array.isArray(v)) return [at + " must be an object"];
    const o = /** @type {Record<string, unknown>} */ (v);
    for (const k of schema.required ?? []) if (o[k] === undefined) out.push(at + "." + k + " is missing");
    for (const [k, s] of Object.entries(schema.properties ?? {})) if (o[k] !== undefined) out.push(...schemaProblems(o[k], s, at + "." + k));
  } else if (schema.type === "array") {
    if (!Array.isArray(v)) return [at + " must be a list"];
    v.forEach((x, i) => out.push(...schemaProblems(x, schema.items ?? {}, at + "[" + i + "]")));
  } else if (schema.type === "string") {
    if (typeof v !== "string") return [at + " must be a text"];
    if (schema.enum && !schema.enum.includes(v)) out.push(at + " must be one of " + schema.enum.join(", "));
  }
  return out;
}

/** A schema with every property required and no extra ones, for engines that read schemas from files. @param {any} s */
export function strictSchema(s) {
  if (s?.type === "object") {
    const props = Object.fromEntries(Object.entries(s.properties ?? {}).map(([k, v]) => [k, strictSchema(v)]));
    return { ...s, properties: props, required: Object.keys(props), additionalProperties: false };
  }
  if (s?.type === "array") return { ...s, items: strictSchema(s.items) };
  return s;
}

/** A one-line progress text for a tool the agent runs. @param {string} name @param {any} args */
function toolText(name, args) {
  const detail = str(args?.command) ?? str(args?.path) ?? str(args?.file_path) ?? str(args?.pattern) ?? str(args?.query) ?? str(args?.id) ?? "";
  return (name + (detail ? ": " + detail : "")).split("\n")[0].slice(0, 140);
}

/**
 * The argv, input and environment of one run.
 * @param {string} engine @param {{ mode: string, instructions: string, prompt: string, resume?: string }} r
 * @returns {{ args: string[], input: string, env: Record<string, string> }}
 */
export function agentArgv(engine, r, root = ROOT, model = state.model) {
  const m = model ? ["--model", model] : [];
  if (engine === "vund") {
    return { args: ["-p", "--mode", "json", "--no-session", "--no-title", "--cwd", root, "--tools", TOOLS.join(","), "-e", path.join(root, ".tarvo", "orvix", ".cache", "vund-map-tools.mjs"),
      "--no-extensions", "--no-skills", "--no-rules", "--no-lsp", "--append-system-prompt", r.instructions, ...m], input: r.prompt, env: { VUND_MCP_TIMEOUT_MS: "1" } };
  }
  if (engine === "claude") {
    const schema = JSON.stringify(/** @type {any} */ (map.Query?.schemas ?? {})[SCHEMA_OF[r.mode]] ?? {});
    return { args: ["-p", "--output-format", "stream-json", "--verbose", "--json-schema", schema, "--append-system-prompt", r.instructions, "--tools", "Read,Grep,Glob,Bash",
      "--allowedTools", "Bash(node .tarvo/orvix/query.mjs:*)", "Read", "Grep", "Glob", ...(r.resume ? ["--resume", r.resume] : []), ...m], input: r.prompt, env: {} };
  }
  return { args: ["exec", "--json", "--sandbox", "read-only", "--skip-git-repo-check", "--ephemeral", "--output-schema", path.join(root, ".tarvo", "orvix", ".cache", r.mode + "-schema.json"), "-C", root, ...m, "-"],
    input: r.instructions + "\n\n" + r.prompt, env: {} };
}

/** Reads one engine's events; `result` is set once an answer (or its error) is known. */
function eventReader(/** @type {string} */ engine, /** @type {(t: string) => void} */ progress) {
  const acc = { text: /** @type {string | null} */ (null), record: /** @type {any} */ (null), error: /** @type {string | null} */ (null), session: /** @type {string | null} */ (null), done: false };
  /** @param {any} e */
  const on = (e) => {
    if (engine === "vund") {
      if (e.type === "tool_execution_start") progress(toolText(String(e.toolName ?? "tool"), e.args));
      if (e.type === "message_end" && e.message?.role === "assistant") {
        const m = e.message;
        if (m.stopReason === "error" || m.stopReason === "aborted") acc.error = str(m.errorMessage) ?? t("O Vund relatou um erro", "Vund reported an error");
        else {
          acc.error = null;
          acc.text = (Array.isArray(m.content) ? m.content : []).filter((/** @type {any} */ c) => c?.type === "text").map((/** @type {any} */ c) => c.text).join("\n").trim();
        }
      }
      if (e.type === "agent_end") acc.done = true;
    } else if (engine === "claude") {
      for (const c of e.type === "assistant" && Array.isArray(e.message?.content) ? e.message.content : []) if (c?.type === "tool_use") progress(toolText(String(c.name), c.input));
      if (e.type === "result") {
        acc.done = true;
        if (UUID_FORM.test(String(e.session_id ?? ""))) acc.session = e.session_id;
        if (e.is_error || (e.subtype && e.subtype !== "success")) acc.error = str(e.result) ?? str(e.error) ?? String(e.subtype);
        else { acc.record = e.structured_output && typeof e.structured_output === "object" ? e.structured_output : null; acc.text = typeof e.result === "string" ? e.result : ""; }
      }
    } else {
      const item = e.item ?? {};
      if (e.type === "item.started" && item.type === "command_execution") progress(toolText("shell", { command: item.command }));
      if (e.type === "item.completed" && item.type === "agent_message") acc.text = String(item.text ?? "");
      if (e.type === "turn.completed") acc.done = true;
      if (e.type === "error" || e.type === "turn.failed") acc.error = str(e.message) ?? str(e.error?.message) ?? "error";
    }
  };
  return { acc, on };
}

/**
 * Splits a child's output into lines as it comes, searching only each new
 * chunk, each line decoded as UTF-8 once whole; `end` hands the last one,
 * which may lack its line feed. A line longer than `limit` bytes is never
 * handed over: reading stops there and `tooLong` is called once.
 * @param {(line: string) => void} onLine @param {() => void} tooLong
 */
export function lineReader(onLine, tooLong, limit = AGENT_LINE_LIMIT) {
  /** @type {Buffer[]} */
  let pending = [];
  let size = 0;
  let over = false;
  const stop = () => { over = true; pending = []; tooLong(); };
  return {
    /** @param {Buffer} c */
    push: (c) => {
      let start = 0;
      for (let nl = c.indexOf(10); nl >= 0 && !over; nl = c.indexOf(10, start)) {
        if (size + nl - start > limit) return stop();
        const line = Buffer.concat([...pending, c.subarray(start, nl)]).toString("utf8");
        pending = [];
        size = 0;
        start = nl + 1;
        onLine(line);
      }
      if (over || start === c.length) return;
      pending.push(c.subarray(start));
      size += c.length - start;
      if (size > limit) stop();
    },
    end: () => {
      if (size > 0 && !over) onLine(Buffer.concat(pending).toString("utf8"));
      pending = [];
      size = 0;
    },
    tooLong: () => over,
  };
}

/**
 * One agent run: resolves with what it answered, or rejects with an
 * AskFailure. The run leads its own process group, killed on cancel, at the
 * deadline and when the run ends.
 * @param {string} engine @param {{ mode: string, instructions: string, prompt: string, resume?: string }} r @param {(t: string) => void} progress @param {string} id
 */
function runAgent(engine, r, progress, id) {
  const agent = /** @type {NonNullable<typeof state.agent>} */ (state.agent);
  const { args, input, env } = agentArgv(engine, r);
  return new Promise((resolve, reject) => {
    // The agent loads the tools module by its path in the map folder, where
    // anything may have landed since the server wrote it (a branch switched
    // to): written again from the checked look-up code first.
    try { writeAgentFiles(); } catch (e) { return reject(e); }
    const child = spawn(agent.cmd[0], [...agent.cmd.slice(1), ...args], { cwd: ROOT, env: agentEnv(env), stdio: ["pipe", "pipe", "pipe"], detached: true });
    state.runs.set(id, child);
    let late = false;
    const timer = setTimeout(() => { late = true; killGroup(child, "SIGKILL"); }, ASK_LIMIT_MS);
    const { acc, on } = eventReader(engine, progress);
    let errTail = "";
    const lines = lineReader((line) => {
      const text = line.trim();
      if (!text.startsWith("{")) return;
      try { on(JSON.parse(text)); } catch {}
    }, () => killGroup(child, "SIGKILL"));
    child.stdout.on("data", lines.push);
    child.stderr.setEncoding("utf8").on("data", (c) => { errTail = (errTail + c).slice(-STDERR_KEEP); });
    child.stdin.on("error", () => {});
    child.stdin.end(input + "\n");
    child.on("error", (e) => { clearTimeout(timer); state.runs.delete(id); reject(new AskFailure("cli_error", e.message)); });
    closeAfterExit(child);
    child.on("close", (code, signal) => {
      clearTimeout(timer);
      state.runs.delete(id);
      // Whatever the agent left running in its group (a tool's background
      // process) ends with the run: nothing else would ever stop it. The
      // group alone: the agent's own pid, reaped, may be another's by now.
      if (child.pid) try { process.kill(-child.pid, "SIGKILL"); } catch {}
      lines.end();
      if (lines.tooLong()) return reject(new AskFailure("cli_error", t(engine + " foi encerrado: uma linha da sua saída passou de 32 MiB.", engine + " was stopped: a line of its output passed 32 MiB.")));
      if (late) return reject(new AskFailure("cli_error", t(engine + " não respondeu a tempo.", engine + " did not answer in time.")));
      if (acc.done && !acc.error && (acc.record || acc.text !== null)) return resolve(acc);
      const why = acc.error ?? (errTail.trim() || t(engine + " terminou com o código " + (code ?? signal), engine + " exited with code " + (code ?? signal)));
      reject(new AskFailure(failureCode(why + " " + errTail), why));
    });
  });
}

/** The earlier turns of a follow-up, for engines that keep no history. @param {{ q: string, a: string }[]} turns */
const earlier = (turns) => (turns.length ? "Earlier in this conversation:\n" + turns.map((x) => "Q: " + x.q + "\nA: " + x.a).join("\n") + "\n\n" : "");

/**
 * Asks the engine, checking a Vund reply against the schema with one repair
 * run; resolves with the record.
 * @param {string} mode @param {string} question @param {string | null} session @param {(t: string) => void} progress @param {string} id
 */
async function askAgent(mode, question, session, progress, id) {
  const agent = /** @type {NonNullable<typeof state.agent>} */ (state.agent);
  const engine = agent.engine;
  const access = engine === "claude" || engine === "codex" ? "cli" : "vund";
  const ctx = { language: GRAPH_LANG, blueprint: Boolean(map.graph?.meta?.blueprint) };
  const instructions = map.Query.instructions[mode](access, ctx);
  const memory = session ? state.sessions.get(session) : undefined;
  const prompt = (engine !== "claude" && memory ? earlier(memory.turns) : "") + question;
  const resume = engine === "claude" && memory?.resume && UUID_FORM.test(memory.resume) ? memory.resume : undefined;
  const schema = map.Query.schemas[SCHEMA_OF[mode]];
  let got = await runAgent(engine, { mode, instructions, prompt, resume }, progress, id);
  let record = got.record ?? (got.text !== null ? jsonIn(got.text) : null);
  if (!record && engine === "claude" && mode === "ask" && got.text) record = { title: t("Resposta", "Answer"), answer: got.text, items: [] };
  if (engine === "vund") {
    let problems = record ? schemaProblems(record, schema) : ["the reply is not one JSON object"];
    if (problems.length) {
      progress(t("Ajustando o formato da resposta", "Fixing the format of the answer"));
      const repair = prompt + "\n\nYour previous reply did not fit the required format:\n" + problems.slice(0, 12).map((p) => "- " + p).join("\n") + "\n\nPrevious reply:\n" + (got.text ?? "") + "\n\nReply again with one JSON object only.";
      got = await runAgent(engine, { mode, instructions, prompt: repair }, progress, id);
      record = got.text !== null ? jsonIn(got.text) : null;
      problems = record ? schemaProblems(record, schema) : ["the reply is not one JSON object"];
      if (problems.length) throw new AskFailure("cli_error", t("A resposta do " + engine + " não veio no formato esperado: ", "The " + engine + " answer did not come in the expected format: ") + problems.slice(0, 4).join("; "));
    }
  }
  if (!record) throw new AskFailure("cli_error", t("A resposta do " + engine + " não veio no formato esperado.", "The " + engine + " answer did not come in the expected format."));
  if (session && mode === "ask") {
    const mem = state.sessions.get(session) ?? { turns: [] };
    mem.turns = [...mem.turns, { q: question.slice(0, 500), a: String(record.answer ?? "").slice(0, 1500) }].slice(-4);
    if (got.session) mem.resume = got.session;
    state.sessions.set(session, mem);
  }
  return record;
}

/** @param {http.IncomingMessage} req @param {http.ServerResponse} res */
async function askRequest(req, res) {
  const raw = await readBody(req, LIMITS.ask);
  if (raw === null) return;
  const body = parseJson(raw) ?? {};
  const mode = ["ask", "flow", "change"].includes(body.mode) ? body.mode : "ask";
  const question = String(body.question ?? "").slice(0, 4000);
  const session = typeof body.session === "string" && SESSION_FORM.test(body.session) ? body.session : null;
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-store", connection: "keep-alive" });
  const emit = (/** @type {string} */ name, /** @type {unknown} */ data) => { if (!res.writableEnded) res.write("event: " + name + "\ndata: " + JSON.stringify(data) + "\n\n"); };
  const id = randomBytes(6).toString("hex");
  emit("start", { id });
  res.on("close", () => { const c = state.runs.get(id); if (c) killGroup(c, "SIGKILL"); });
  try {
    if (!state.agent) throw new AskFailure("cli_missing", t(state.want + " não foi encontrado.", state.want + " was not found."));
    if (!question.trim()) throw new AskFailure("cli_error", t("A pergunta está vazia.", "The question is empty."));
    const progress = (/** @type {string} */ text) => emit("progress", { text });
    const answer = mode === "change" ? await changePlan(question, progress, id) : await askAgent(mode, question, session, progress, id);
    emit("answer", { ...answer, session });
  } catch (e) {
    const f = e instanceof AskFailure ? e : new AskFailure("cli_error", e instanceof Error ? e.message : String(e));
    emit("failure", { code: f.code, message: f.message });
  }
  res.end();
}

// ---------------------------------------------------------------- changing a blueprint

/**
 * The engine folder named by .cache/skill.json, only when its real path is a
 * published engine folder under the Tarvo cache root; else null.
 */
export function skillDir(cacheRoot = path.join(os.tmpdir(), "Tarvo")) {
  const dir = mapJson(".cache/skill.json")?.dir;
  if (typeof dir !== "string" || !path.isAbsolute(dir)) return null;
  try {
    const real = realpathSync(dir);
    const builtin = realpathSync(path.join(cacheRoot, "builtin"));
    if (path.dirname(real) !== builtin || !/^vexil-engine-1\.0\.0(-[0-9a-f]{16})?$/.test(path.basename(real))) return null;
    return real;
  } catch {
    return null;
  }
}

function canChange() {
  return Boolean(map.graph?.meta?.blueprint) && (state.agent?.engine === "claude" || state.agent?.engine === "codex");
}

/**
 * A script's streams into one text as they come, each decoded on its own (a
 * character may be split between two reads, or cut by the stream's end);
 * the bound counts their bytes together. Past it the text is dropped and
 * `overLimit` is called once.
 * @param {() => void} overLimit
 */
export function scriptOutput(overLimit, limit = SCRIPT_OUTPUT_LIMIT) {
  let out = "";
  let size = 0;
  let over = false;
  return {
    /** A reader of one stream: its chunks, then its end. */
    stream: () => {
      const text = new StringDecoder("utf8");
      return {
        write: (/** @type {Buffer} */ c) => {
          if (over) return;
          size += c.length;
          if (size > limit) { over = true; out = ""; overLimit(); return; }
          out += text.write(c);
        },
        end: () => { if (!over) out += text.end(); },
      };
    },
    text: () => out,
    over: () => over,
  };
}

/**
 * Runs one engine script within 120 s, its output read up to
 * SCRIPT_OUTPUT_LIMIT (past it the script is ended with its group and fails).
 * @param {string} dir @param {string} script @param {string[]} args
 */
export function runScript(dir, script, args) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [path.join(dir, "scripts", script), ROOT, ...args], { cwd: ROOT, stdio: ["ignore", "pipe", "pipe"], detached: true });
    const timer = setTimeout(() => killGroup(child, "SIGKILL"), SCRIPT_LIMIT_MS);
    const output = scriptOutput(() => killGroup(child, "SIGKILL"));
    const streams = [child.stdout, child.stderr].map((stream) => {
      const reader = output.stream();
      stream.on("data", reader.write);
      return reader;
    });
    child.on("error", (e) => { clearTimeout(timer); resolve({ ok: false, out: e.message }); });
    child.on("close", (code) => {
      clearTimeout(timer);
      for (const reader of streams) reader.end();
      if (!output.over()) return resolve({ ok: code === 0, out: output.text() });
      // Its report is a problem line of its own, never the cut output.
      resolve({ ok: false, out: "✗ " + script + ": " + t("a saída passou de 16 MiB; a execução foi interrompida.", "its output passed 16 MiB; the run was stopped.") + "\n" });
    });
  });
}

/** The "  - " lines under a "✗" heading of a script's output, at most 12. @param {string} out */
export function problemLines(out) {
  const lines = out.split("\n");
  /** @type {string[]} */
  const found = [];
  let under = false;
  for (const l of lines) {
    if (l.startsWith("✗")) { under = true; if (!/:\s*$/.test(l)) found.push(l.slice(1).trim()); continue; }
    if (under && l.startsWith("  - ")) found.push(l.slice(4));
    else if (!l.startsWith("  ")) under = false;
  }
  return found.slice(0, 12);
}

const PLAN_FILES = ["plan.json", "architecture.json", "recent-work.json"];

/** Keeps the plan files in a new history folder, the oldest past HISTORY_KEEP removed; its name. */
function snapshot() {
  const name = Date.now().toString(36);
  const kept = PLAN_FILES.map((f) => ({ f, bytes: readBeneath(f) }));
  closeSync(folderBeneath(HERE, HISTORY + "/" + name, true));
  for (const { f, bytes } of kept) if (bytes) writeBeneath(HERE, HISTORY + "/" + name + "/" + f, bytes);
  const all = snapshots();
  for (const old of all.slice(0, Math.max(0, all.length - HISTORY_KEEP))) removeBeneath(HISTORY + "/" + old, true);
  return name;
}
/** The history's names, oldest first; none without a history folder. */
function snapshots() {
  let dir;
  try { dir = folderBeneath(HERE, HISTORY); } catch (e) { if (/** @type {any} */ (e).code === "ENOENT") return []; throw e; }
  try {
    return readdirSync(inside(dir, "")).filter((n) => /^[0-9a-z]+$/.test(n)).sort((a, b) => a.length - b.length || (a < b ? -1 : 1));
  } finally {
    closeSync(dir);
  }
}
/** Puts back the plan files a history folder kept (all read before any is written); one it lacks is removed. */
function restore(/** @type {string} */ name) {
  const dir = folderBeneath(HERE, HISTORY + "/" + name);
  let saved;
  try { saved = PLAN_FILES.map((f) => ({ f, bytes: readAt(dir, f, path.join(HERE, HISTORY, name, f)) })); } finally { closeSync(dir); }
  for (const { f, bytes } of saved) {
    if (bytes) writeBeneath(HERE, f, bytes);
    else removeBeneath(f);
  }
}
/** Runs a step on the plan's files and history; its failure is an Ask failure, its details on the server's output. @template T @param {() => T} step */
function keeping(step) {
  try {
    return step();
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    process.stderr.write("✗ Não deu para guardar o plano: " + message + "\n");
    throw new AskFailure("change_invalid", t("Não deu para guardar o plano: ", "Could not save the plan: ") + message);
  }
}

const plainFirstParagraph = (/** @type {string} */ md) => md.split(/\n\s*\n/)[0].replace(/[*_`#>[\]]/g, "").replace(/\s+/g, " ").trim();

/** Saves one agent answer and checks it with plan.mjs and build.mjs --check; the problems, or none. @param {any} rec @param {string} question @param {string} dir @param {boolean} first */
async function applyChange(rec, question, dir, first) {
  let plan, arch;
  try { plan = JSON.parse(rec.plan); arch = JSON.parse(rec.architecture); } catch (e) { return ["plan and architecture must be JSON texts: " + (e instanceof Error ? e.message : String(e))]; }
  writeBeneath(HERE, "plan.json", pretty(plan));
  writeBeneath(HERE, "architecture.json", pretty(arch));
  const items = (Array.isArray(rec.changes) ? rec.changes : []).map((/** @type {any} */ c) => ({ ref: c.ref, change: c.change === "new" ? "new" : "changed", note: c.note ?? "" }));
  writeBeneath(HERE, "recent-work.json", pretty({ tasks: [{ title: String(rec.title ?? "").slice(0, 80), request: question, summary: plainFirstParagraph(String(rec.summary ?? "")),
    status: t("planejado, ainda não construído", "planned, not built yet"), items }] }));
  const planned = /** @type {any} */ (await runScript(dir, "plan.mjs", []));
  if (!planned.ok) return problemLines(planned.out).length ? problemLines(planned.out) : [planned.out.trim().slice(0, 300)];
  const checked = /** @type {any} */ (await runScript(dir, "build.mjs", ["--check"]));
  if (!checked.ok) return problemLines(checked.out).length ? problemLines(checked.out) : [checked.out.trim().slice(0, 300)];
  const unassigned = /ASSIGNMENT .*?, ([\d,]+) unassigned/.exec(checked.out);
  if (first && unassigned && unassigned[1] !== "0") return ["planned files are left unassigned (" + unassigned[1] + "): give them a part in architecture.json"];
  const built = /** @type {any} */ (await runScript(dir, "build.mjs", ["--no-claude-md"]));
  return built.ok ? [] : problemLines(built.out);
}

/** A blueprint change asked from the map, at most two attempts. @param {string} question @param {(t: string) => void} progress @param {string} id */
async function changePlan(question, progress, id) {
  if (state.changing) throw new AskFailure("busy", t("Uma alteração ainda está em andamento.", "A change is still running."));
  const dir = skillDir();
  if (!canChange() || !dir) throw new AskFailure("change_invalid", t("Este mapa não pode ser alterado daqui: refaça o mapa com o Orvix.", "This map cannot be changed from here: rebuild the map with Orvix."));
  state.changing = true;
  try {
    /** @type {string[]} */
    let problems = [];
    for (let attempt = 0; attempt < 2; attempt++) {
      const ask = attempt ? question + "\n\nYour previous change did not pass the checks:\n" + problems.map((p) => "- " + p).join("\n") : question;
      const rec = await askAgent("change", ask, null, progress, id);
      const name = keeping(snapshot);
      problems = await applyChange(rec, question, dir, attempt === 0);
      if (!problems.length) return { title: rec.title, summary: rec.summary, changes: Array.isArray(rec.changes) ? rec.changes.length : 0, followups: (Array.isArray(rec.followups) ? rec.followups : []).slice(0, 3), undo: name };
      keeping(() => { restore(name); removeBeneath(HISTORY + "/" + name, true); });
      await runScript(dir, "plan.mjs", []);
    }
    throw new AskFailure("change_invalid", t("A alteração não passou nas verificações: ", "The change did not pass the checks: ") + problems.slice(0, 6).join("; "));
  } finally {
    state.changing = false;
  }
}

async function undo() {
  if (state.changing) return { ok: false, error: t("Uma alteração ainda está em andamento.", "A change is still running.") };
  const fail = { ok: false, error: t("Não deu para redesenhar o plano anterior. Os detalhes estão na saída do servidor do mapa.", "Could not redraw the previous plan. The details are in the map server's output.") };
  state.changing = true;
  try {
    const all = snapshots();
    const dir = skillDir();
    if (!all.length) return { ok: false, error: t("Não há nada para desfazer.", "There is nothing to undo.") };
    if (!dir) return fail;
    const newest = all[all.length - 1];
    restore(newest);
    const planned = /** @type {any} */ (await runScript(dir, "plan.mjs", []));
    const built = planned.ok ? /** @type {any} */ (await runScript(dir, "build.mjs", ["--no-claude-md"])) : planned;
    if (!built.ok) { process.stderr.write(built.out); return fail; }
    removeBeneath(HISTORY + "/" + newest, true);
    return { ok: true, left: all.length - 1 };
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    process.stderr.write("✗ Não deu para desfazer a alteração: " + message + "\n");
    return e instanceof LinkError ? { ok: false, error: message } : fail;
  } finally {
    state.changing = false;
  }
}

// ---------------------------------------------------------------- start

/** Finds the engine that answers questions and asks its version. @param {Record<string, string | true>} o */
async function chooseAgent(o) {
  const choice = engineChoice(o, map.graph);
  state.want = choice.want;
  state.explicit = choice.explicit;
  state.model = str(o.model) ?? str(process.env.VEXIL_MODEL) ?? null;
  const given = /** @type {Record<string, string | undefined>} */ ({ vund: str(o.vund) ?? str(process.env.VEXIL_VUND), claude: str(o.claude) ?? str(process.env.VEXIL_CLAUDE), codex: str(o.codex) ?? str(process.env.VEXIL_CODEX) });
  const handed = handedCommand(o["vund-command"]);
  for (const engine of choice.order) {
    const found = findAgent(engine, given[engine]);
    if (found) {
      if (engine === "vund" && handed) found.cmd = handed;
      state.agent = { engine, ...found, version: await versionOf(found.cmd) };
      return;
    }
  }
}

/** The schema files for Codex and the Vund tools module, written only when changed. */
function writeAgentFiles() {
  const put = (/** @type {string} */ rel, /** @type {string} */ text) => {
    let old = null;
    try { old = readBeneath(rel)?.toString("utf8"); } catch {}
    if (old !== text) writeBeneath(HERE, rel, text);
  };
  if (state.agent?.engine === "codex") for (const mode of ["ask", "flow", "change"]) put(".cache/" + mode + "-schema.json", pretty(strictSchema(map.Query.schemas[SCHEMA_OF[mode]])));
  if (state.agent?.engine === "vund") {
    // The text that was checked: the file may have changed since.
    const text = map.queryText;
    put(".cache/vund-map-tools.mjs", vundToolsModule(text.slice(0, text.indexOf(CLI_MARK))));
  }
}

/** Listens on the first free port from `first`, up to 20 above it. @param {http.Server} server @param {number} first */
async function listen(server, first) {
  for (let port = first; port <= first + PORT_TRIES; port++) {
    const err = await new Promise((resolve) => {
      const onError = (/** @type {any} */ e) => { server.off("listening", onListen); resolve(e); };
      const onListen = () => { server.off("error", onError); resolve(null); };
      server.once("error", onError);
      server.once("listening", onListen);
      server.listen(port, "127.0.0.1");
    });
    if (!err) return port;
    if (/** @type {any} */ (err).code !== "EADDRINUSE") throw err;
  }
  throw new Error(t("nenhuma porta livre entre ", "no free port between ") + first + " " + t("e", "and") + " " + (first + PORT_TRIES));
}

function watchIndex() {
  /** @type {NodeJS.Timeout | null} */
  let timer = null;
  watchFile(path.join(HERE, "index.html"), { interval: 1000 }, () => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      try {
        if (!loadMap()) {
          process.stderr.write(t("✗ O mapa mudou, mas não é o que o motor do Orvix monta; a página anterior continua.\n",
            "✗ The map changed, but it is not what the Orvix engine builds; the page before stays.\n"));
          return;
        }
      } catch { return; }
      broadcastReload();
    }, RELOAD_DEBOUNCE_MS);
  });
}

function cleanupAndExit(code = 0) {
  for (const c of state.runs.values()) killGroup(c, "SIGKILL");
  try { if (mapJson(RECORD)?.pid === process.pid) removeBeneath(RECORD); } catch {}
  unwatchFile(path.join(HERE, "index.html"));
  process.exit(code);
}

function openInBrowser(/** @type {string} */ url) {
  try {
    const child = spawn(process.platform === "darwin" ? "open" : "xdg-open", [url], { detached: true, stdio: "ignore" });
    child.on("error", () => {});
    child.unref();
  } catch {}
}

/** @param {Record<string, string | true>} o */
async function serve(o) {
  try {
    if (typeof o["check-engine"] === "string") {
      const engine = await import(pathToFileURL(path.join(o["check-engine"], "scripts", "open.mjs")).href);
      mapCheck = engine.mapFromEngine;
      state.checks = o["check-engine"];
    }
    if (!loadMap()) throw new Error(t("o mapa não é o que o motor do Orvix monta", "the map is not what the Orvix engine builds"));
    handedCommand(o["vund-command"]);
  } catch (e) {
    process.stderr.write("✗ Não deu para iniciar o servidor do Orvix: " + (e instanceof Error ? e.message : String(e)) + "\n");
    return 1;
  }
  await chooseAgent(o);
  state.token = randomBytes(16).toString("hex");
  state.hash = fileHash(SELF);
  state.idleMinutes = Number(o["idle-exit"]) > 0 ? Number(o["idle-exit"]) : 0;
  const server = http.createServer((req, res) => { handle(req, res).catch(() => { if (!res.headersSent) send(res, 500); else res.end(); }); });
  let url;
  try {
    writeAgentFiles();
    const first = Number.isInteger(Number(o.port)) && Number(o.port) > 0 ? Number(o.port) : FIRST_PORT;
    state.port = await listen(server, first);
    url = "http://127.0.0.1:" + state.port;
    // The record holds the token: readable by this user alone, whatever the umask.
    writeBeneath(HERE, RECORD, pretty({ pid: process.pid, port: state.port, url, token: state.token, hash: state.hash, startedAt: new Date().toISOString() }), 0o600);
  } catch (e) {
    server.close();
    process.stderr.write("✗ Não deu para iniciar o servidor do Orvix: " + (e instanceof Error ? e.message : String(e)) + "\n");
    return 1;
  }
  for (const sig of /** @type {NodeJS.Signals[]} */ (["SIGINT", "SIGTERM", "SIGHUP"])) process.on(sig, () => cleanupAndExit(0));
  watchIndex();
  if (state.idleMinutes) {
    setInterval(() => {
      if (!state.tabs.size && !state.runs.size && idleClock() - state.lastIdle > state.idleMinutes * 60_000) cleanupAndExit(0);
    }, 60_000).unref();
  }
  process.stdout.write("ORVIX  " + url + "\n");
  process.stdout.write(state.agent ? t("PERGUNTAS  respondidas por ", "QUESTIONS  answered by ") + state.agent.engine + (state.agent.version ? " " + state.agent.version : "") + "\n"
    : t("PERGUNTAS  nenhum agente encontrado (" + state.want + "); indique um com --vund, --claude ou --codex", "QUESTIONS  no agent found (" + state.want + "); point at one with --vund, --claude or --codex") + "\n");
  if (o["no-open"] !== true) openInBrowser(url);
  return null;
}

async function main() {
  const { o, rest } = parseOptions(process.argv.slice(2));
  if (o.stop === true) return stopCommand();
  if (o.export !== undefined) {
    process.exitCode = exportCommand(typeof o.export === "string" ? o.export : rest[0], o.include);
    return;
  }
  const code = await serve(o);
  if (code !== null) process.exitCode = code;
}

const invoked = (() => { try { return realpathSync(process.argv[1] ?? "") === realpathSync(SELF); } catch { return false; } })();
if (invoked) await main();
