// @ts-check
// Runs the Vund agent in the background to draw, update or plan a map, and
// turns what it does into progress lines for the workspace.
//
//   node generate.mjs <root> --vund <agent> [--model m] [--mode map|update|blueprint] [--max-time t]
//                     [--language pt-BR|en] [--vund-command=<JSON list>]   (the prompt on standard input)
//
// --vund-command holds the words that start the agent, before its own
// arguments, when the workspace resolved them from its own folder (a
// version manager's shim started here would pick its program from the
// project's files); without it, <agent> alone.
//
// Standard output carries one JSON object per line: "progress", "log", and
// exactly one final "done". The map folder's generation lock is held while
// the agent runs; a signal (or the reader going away) takes the agent's whole
// process tree down. The agent shares this script's process group, so the
// workspace's cancel reaches it even when this script is busy.
import { spawn } from "node:child_process";
import { closeSync, readdirSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { handedCommand } from "../assets/serve.mjs";
import { discover, git, holderAlive, lockFile, listMapFolder, lockGenerationStep, mapFolderConflict, mapFolderFor, mapFolderLeaves, nonEmptyFile, OUTSIDE_TEXT, parseArgs, prepareMapFolder, procStatFields, processStartTicks, readJsonFile, removePath, rootFrom, writeFileAtomic } from "./lib/common.mjs";

const SCRIPTS_DIR = path.dirname(fileURLToPath(import.meta.url));
const DESCRIBE_POLL_MS = 2000;
const KILL_GRACE_MS = 3000;
const EXIT_GRACE_MS = 1000;
const STDERR_KEEP = 4000;
// The longest line of the agent's output read as an event (its bytes);
// a longer one ends the agent: a line that never ends would otherwise grow
// this script's memory without bound.
const AGENT_LINE_LIMIT = 32 * 1024 * 1024;
const MTIME_SLACK_MS = 1000;
const LOG_MAX = 140;
// What of a tool call's first line is looked at for its log line: enough
// for the root and script paths to be shortened before the cut at LOG_MAX,
// and a bound on the work whatever the agent sends.
const LOG_SOURCE_MAX = 4096;
// A script path to shorten: one word, from its start, up to the script's
// name (anchored at the word's start, so a long word costs linear time).
const SCRIPT_PATH = /(^|\s)\S*\/scripts\/(status|open|generate|scan|build|describe|refresh|plan|recent)\.mjs/g;

const LABELS = {
  start: ["Iniciando o agente", "Starting the agent"],
  scan: ["Lendo os arquivos do projeto", "Reading the project files"],
  structure: ["Desenhando a estrutura", "Drawing the structure"],
  blueprint: ["Planejando a estrutura do app", "Planning the app structure"],
  build: ["Montando o mapa", "Building the map"],
  recent: ["Registrando o trabalho recente", "Recording recent work"],
  done: ["Pronto", "Done"],
};

/**
 * The step of the workflow a tool call belongs to, testing later steps first
 * (one command line may chain several scripts); null when it says nothing.
 * @param {string} tool @param {any} args
 */
export function inferPhase(tool, args) {
  if (tool === "bash") {
    const cmd = String(args?.command ?? "");
    if (/recent\.mjs|recent-work\.json/.test(cmd)) return "recent";
    if (/build\.mjs/.test(cmd)) return "build";
    if (/describe\.mjs/.test(cmd)) return "describe";
    if (/plan\.mjs/.test(cmd)) return "structure";
    if (/status\.mjs|scan\.mjs|refresh\.mjs/.test(cmd)) return "scan";
    return null;
  }
  const text = JSON.stringify(args ?? {});
  if (/recent-work\.json/.test(text)) return "recent";
  if (/descriptions\/[^"]*\.json|worksheets/.test(text)) return "describe";
  if (/architecture\.json|plan\.json/.test(text) && /write|edit|patch/i.test(tool)) return "structure";
  return null;
}

/** One log line for a tool call. @param {string} tool @param {any} args @param {string} [intent] @param {string} [root] */
export function logText(tool, args, intent, root = "") {
  let detail = "";
  if (typeof args?.command === "string") detail = "$ " + args.command;
  else if (typeof args?.path === "string") detail = args.path;
  else if (typeof args?.input === "string" && args.input.includes("[")) detail = args.input.slice(args.input.indexOf("[") + 1).split("#")[0];
  else if (typeof args?.pattern === "string") detail = args.pattern;
  else if (typeof intent === "string") detail = intent;
  const line = tool + (detail ? ": " + detail : "");
  const end = line.indexOf("\n");
  let text = (end < 0 ? line : line.slice(0, end)).trim().slice(0, LOG_SOURCE_MAX);
  if (root) text = text.split(root + "/").join("").split(root).join(".");
  text = text.split(SCRIPTS_DIR + "/").join("").replace(SCRIPT_PATH, "$1$2.mjs");
  return text.length > LOG_MAX ? text.slice(0, LOG_MAX - 1) + "…" : text;
}

/**
 * The percent rules; never lower than before, never above 100.
 * @param {{ phase: string, mode: string, described: number, total: number, sawDescribe: boolean, percent: number }} s
 */
export function percentFor(s) {
  const describing = s.total > 0 ? 25 + Math.round((60 * s.described) / s.total) : 25;
  const pending = s.total > 0 && s.described < s.total;
  /** @type {Record<string, number>} */
  const fixed = { start: 0, scan: 10, structure: 25, done: 100 };
  let p = fixed[s.phase];
  if (s.phase === "describe") p = describing;
  if (s.phase === "build") p = s.mode === "map" && !s.sawDescribe ? 25 : pending ? describing : 90;
  if (s.phase === "recent") p = pending ? describing : 95;
  return Math.min(100, Math.max(s.percent, p ?? 0));
}

/**
 * The file and route entries of this run's worksheets in the map folder
 * `dir`, or null while none was written in this run; read beneath the
 * folder, through no link on the way that leads out of it.
 * @param {string} dir @param {number} started
 */
export function countDescriptions(dir, started) {
  const sheets = path.join(dir, ".cache", "worksheets");
  let names;
  try {
    names = listMapFolder(sheets, dir).filter((n) => n.endsWith(".md"));
  } catch {
    return null;
  }
  const fresh = names.some((n) => {
    try {
      return statSync(path.join(sheets, n)).mtimeMs >= started - MTIME_SLACK_MS;
    } catch {
      return false;
    }
  });
  if (!fresh) return null;
  let described = 0;
  let total = 0;
  for (const n of names) {
    const d = readJsonFile(path.join(dir, "descriptions", n.slice(0, -3) + ".json"), { beneath: dir });
    for (const section of ["files", "routes"]) {
      const entries = d && typeof d[section] === "object" && d[section] ? Object.values(d[section]) : [];
      for (const e of entries) {
        total++;
        if (typeof e?.description === "string" && e.description.trim()) described++;
      }
    }
  }
  return { described, total };
}

/** Git's view of the changed files under the root: path to status, size and time (or "gone"). @param {string} root */
export async function snapshot(root) {
  /** @type {Map<string, string>} */
  const out = new Map();
  const tops = new Set();
  // Only the line's end taken off: trimmed, a folder name ending in white
  // space would name another folder.
  const enclosing = git(["rev-parse", "--show-toplevel"], root)?.replace(/\n$/, "");
  if (enclosing) tops.add(enclosing);
  try {
    for (const r of (await discover(root)).repos) tops.add(r.abs);
  } catch {}
  for (const top of tops) {
    const listed = git(["status", "--porcelain=v1", "-z", "--untracked-files=all"], top);
    const parts = listed ? listed.split("\0") : [];
    for (let i = 0; i < parts.length; i++) {
      const e = parts[i];
      if (e.length < 4) continue;
      const code = e.slice(0, 2);
      const paths = [e.slice(3)];
      if (code[0] === "R" || code[0] === "C") paths.push(parts[++i] ?? "");
      for (const p of paths) {
        const rel = path.relative(root, path.join(top, p)).split(path.sep).join("/");
        if (!p || rel.startsWith("..") || path.isAbsolute(rel) || rel === ".tarvo" || rel.startsWith(".tarvo/")) continue;
        let st = "gone";
        try {
          const s = statSync(path.join(root, rel));
          st = s.size + "@" + s.mtimeMs;
        } catch {}
        out.set(rel, code + " " + st);
      }
    }
  }
  return out;
}

/** The paths whose entry differs, plus those gone from the second snapshot. @param {Map<string, string>} a @param {Map<string, string>} b */
export function touched(a, b) {
  const out = new Set();
  for (const [p, v] of b) if (a.get(p) !== v) out.add(p);
  for (const p of a.keys()) if (!b.has(p)) out.add(p);
  return [...out].sort();
}

/** Every process whose parent chain leads to `pid`, read from /proc. @param {number} pid */
export function descendants(pid) {
  /** @type {Map<number, number[]>} */
  const kids = new Map();
  let entries = [];
  try {
    entries = readdirSync("/proc").filter((n) => /^\d+$/.test(n));
  } catch {
    return [];
  }
  for (const n of entries) {
    const fields = procStatFields(n);
    if (!fields) continue;
    const ppid = Number(fields[1]);
    if (!kids.has(ppid)) kids.set(ppid, []);
    /** @type {number[]} */ (kids.get(ppid)).push(Number(n));
  }
  const out = [];
  const queue = [pid];
  while (queue.length) for (const k of kids.get(/** @type {number} */ (queue.shift())) ?? []) if (!out.includes(k)) { out.push(k); queue.push(k); }
  return out;
}

const signal = (/** @type {number} */ pid, /** @type {NodeJS.Signals} */ sig) => {
  try {
    process.kill(pid, sig);
  } catch {}
};

/**
 * Splits the agent's output into lines as it comes, each decoded as UTF-8
 * once whole; `end` hands the last one, which may lack its line feed. A line
 * longer than `limit` bytes is never handed over: reading stops there and
 * `tooLong` is called once.
 * @param {(line: string) => void} onLine @param {() => void} tooLong
 */
export function agentLines(onLine, tooLong, limit = AGENT_LINE_LIMIT) {
  // The unfinished line's bytes, decoded once it is whole.
  /** @type {Buffer[]} */
  let buf = [];
  let size = 0;
  let over = false;
  const stop = () => {
    over = true;
    buf = [];
    tooLong();
  };
  return {
    /** @param {Buffer} c */
    push: (c) => {
      if (over) return;
      // Only the new chunk is searched, so a long line costs linear time.
      let start = 0;
      for (let nl = c.indexOf(10); nl >= 0 && !over; nl = c.indexOf(10, start)) {
        if (size + nl - start > limit) return stop();
        onLine(Buffer.concat([...buf, c.subarray(start, nl)]).toString("utf8"));
        buf = [];
        size = 0;
        start = nl + 1;
      }
      if (start === c.length) return;
      buf.push(c.subarray(start));
      size += c.length - start;
      if (size > limit) stop();
    },
    end: () => {
      if (size > 0 && !over) onLine(Buffer.concat(buf).toString("utf8"));
    },
  };
}

/**
 * The words that start the agent: `handed` (a JSON list of texts, read as
 * the map server reads it) when given, else `agent` alone.
 * @param {string} agent @param {string | true | undefined} handed @returns {string[]}
 */
export function agentCommand(agent, handed) {
  return handedCommand(handed) ?? [agent];
}

/** One run: the lock, the agent, its events, the counts and the end. */
export class Generation {
  /** @param {string} root @param {Record<string, string | true>} o */
  constructor(root, o) {
    this.root = root;
    this.dir = mapFolderFor(root);
    this.mode = o.mode === "update" || o.mode === "blueprint" ? o.mode : "map";
    this.lang = o.language === "en" ? "en" : "pt-BR";
    this.agent = agentCommand(typeof o.vund === "string" ? o.vund : "vund", o["vund-command"]);
    this.model = typeof o.model === "string" ? o.model : null;
    this.maxTime = typeof o["max-time"] === "string" ? o["max-time"] : null;
    this.started = Date.now();
    // A holder killed before it removes the lock leaves its pid behind for
    // another process to get: the lock records this start time to tell the
    // two apart.
    this.startTicks = processStartTicks(process.pid);
    this.s = { phase: "start", mode: this.mode, described: 0, total: 0, sawDescribe: false, percent: 0 };
    this.last = "";
    this.ended = false;
    this.cancelling = false;
    this.outGone = false;
    this.locked = false;
    /** @type {import("node:child_process").ChildProcess | null} */
    this.child = null;
    this.agentRunning = false;
    // A line of the agent's output passed AGENT_LINE_LIMIT: the agent was ended.
    this.lineTooLong = false;
    this.finalText = "";
    /** @type {string | null} */
    this.agentError = null;
    this.stderr = "";
    /** @type {Map<string, string>} */
    this.before = new Map();
    /** @type {NodeJS.Timeout | null} */
    this.poll = null;
    /** @type {(() => void) | null} */
    this.onCancelledExit = null;
  }

  t(/** @type {string} */ pt, /** @type {string} */ en) {
    return this.lang === "en" ? en : pt;
  }

  write(/** @type {unknown} */ obj) {
    if (this.outGone) return;
    try {
      process.stdout.write(JSON.stringify(obj) + "\n");
    } catch {
      this.outGone = true;
    }
  }

  async run() {
    for (const sig of /** @type {NodeJS.Signals[]} */ (["SIGTERM", "SIGINT", "SIGHUP"])) process.on(sig, () => this.cancel());
    process.stdout.on("error", () => {
      this.outGone = true;
      this.cancel();
    });
    try {
      await this.start();
    } catch (e) {
      this.finish({ ok: false, error: e instanceof Error ? e.message : String(e), cancelled: false }, false);
    }
  }

  async start() {
    let isDir = false;
    try {
      isDir = statSync(this.root).isDirectory();
    } catch {}
    if (!isDir) return this.finish({ ok: false, error: this.t("Pasta não encontrada: ", "Folder not found: ") + this.root, cancelled: false }, false);
    if (mapFolderLeaves(this.dir)) return this.finish({ ok: false, error: OUTSIDE_TEXT, cancelled: false }, false);
    if (mapFolderConflict(this.dir)) {
      return this.finish({ ok: false, error: ".tarvo/orvix" + this.t("/ já existe aqui e não é um mapa do Orvix.", "/ already exists here and is not an Orvix map."), cancelled: false }, false);
    }
    const prompt = (await readStdin()).trim();
    if (!prompt) return this.finish({ ok: false, error: this.t("Prompt vazio no stdin.", "Empty prompt on stdin."), cancelled: false }, false);
    const held = await this.takeLock();
    if (held !== true) return this.finish({ ok: false, error: held, cancelled: false }, false);
    // Cancelled while the lock was being taken: its done line is out already.
    if (this.ended) return this.removeLock();
    this.before = await snapshot(this.root);
    if (this.ended || this.cancelling) return;
    this.report("start");
    this.startAgent(prompt);
  }

  /**
   * Creates the lock exclusively; a dead holder's lock is taken over (two
   * attempts), all under the kernel lock of the step (see lockGenerationStep).
   * @param {{ beforeRemove?: () => unknown }} [options] `beforeRemove` runs
   *   between the judgement of a dead holder and the removal; for tests only.
   * @returns {Promise<true | string>}
   */
  async takeLock({ beforeRemove } = {}) {
    prepareMapFolder(this.dir);
    let step;
    try {
      step = await lockGenerationStep(this.dir);
    } catch (e) {
      return this.t("Não deu para travar a geração do mapa: ", "Could not lock the map's generation: ") + (e instanceof Error ? e.message : String(e));
    }
    if (step === "busy") return "already running";
    try {
      return this.createLock(beforeRemove);
    } finally {
      if (step !== null) closeSync(step);
    }
  }

  /** takeLock's judgement, removal and creation. @param {(() => unknown) | undefined} beforeRemove @returns {true | string} */
  createLock(beforeRemove) {
    const file = lockFile(this.dir);
    for (let attempt = 0; attempt < 2; attempt++) {
      try {
        writeFileAtomic(file, JSON.stringify(this.lockRecord()), { exclusive: true });
        this.locked = true;
        return true;
      } catch (e) {
        if (/** @type {any} */ (e).code !== "EEXIST") return e instanceof Error ? e.message : String(e);
      }
      if (holderAlive(readJsonFile(file, { beneath: this.dir }))) return "already running";
      beforeRemove?.();
      try {
        removePath(file);
      } catch (e) {
        return e instanceof Error ? e.message : String(e);
      }
    }
    return "already running";
  }

  lockRecord() {
    const rec = { pid: process.pid, startedAt: this.started, mode: this.mode, phase: this.s.phase };
    return this.startTicks === null ? rec : { ...rec, startTicks: this.startTicks };
  }

  rewriteLock() {
    if (!this.locked) return;
    try {
      writeFileAtomic(lockFile(this.dir), JSON.stringify(this.lockRecord()));
    } catch {}
  }

  removeLock() {
    if (!this.locked) return;
    const file = lockFile(this.dir);
    try {
      if (readJsonFile(file, { beneath: this.dir })?.pid === process.pid) removePath(file);
    } catch {}
    this.locked = false;
  }

  /** Reports a phase: the progress line when it differs from the last one, and the lock. @param {string} phase */
  report(phase) {
    this.s.phase = phase;
    if (phase === "describe") this.s.sawDescribe = true;
    this.s.percent = percentFor(this.s);
    const line = { type: "progress", phase, label: this.label(phase), described: this.s.described, total: this.s.total, percent: this.s.percent };
    const text = JSON.stringify(line);
    if (text === this.last) return;
    this.last = text;
    this.write(line);
    this.rewriteLock();
  }

  label(/** @type {string} */ phase) {
    const en = this.lang === "en" ? 1 : 0;
    if (phase === "describe") {
      const base = this.t("Descrevendo arquivos", "Describing files");
      return this.s.total > 0 ? base + " (" + this.s.described + "/" + this.s.total + ")" : base;
    }
    const key = phase === "structure" && this.mode === "blueprint" ? "blueprint" : phase;
    return /** @type {Record<string, string[]>} */ (LABELS)[key][en];
  }

  /** Polls the description counts; the first known counts make the phase describe. */
  countNow() {
    const c = countDescriptions(this.dir, this.started);
    if (!c) return;
    this.s.described = c.described;
    this.s.total = c.total;
    this.report(this.s.sawDescribe ? this.s.phase : "describe");
  }

  /**
   * Starts the agent in this script's own process group, the prompt on its
   * input: whoever ends that group (the workspace's cancel, its deadline,
   * its end) ends the agent too, even when this script cannot act.
   * @param {string} prompt
   */
  startAgent(prompt) {
    const args = ["-p", "--mode", "json", "--cwd", this.root, "--no-title"];
    if (this.model) args.push("--model", this.model);
    if (this.maxTime) args.push("--max-time", this.maxTime);
    const [program, ...before] = this.agent;
    const child = spawn(program, [...before, ...args], { cwd: this.root, stdio: ["pipe", "pipe", "pipe"] });
    this.child = child;
    this.agentRunning = true;
    /** @type {Error | null} */
    let startError = null;
    child.on("error", (e) => {
      startError = e;
    });
    child.stdin?.on("error", () => {});
    child.stdin?.end(prompt + "\n");
    const lines = agentLines((line) => this.event(line), () => this.endLongLine(child));
    child.stdout?.on("data", lines.push);
    child.stderr?.setEncoding("utf8").on("data", (c) => {
      this.stderr = (this.stderr + c).slice(-STDERR_KEEP);
    });
    this.poll = setInterval(() => this.countNow(), DESCRIBE_POLL_MS);
    // What the agent took out of its group (a session of its own) may hold
    // its output for ever: a moment after the agent's exit its streams are
    // closed all the same, after one more pass of the loop's reads, so that
    // what it wrote before it exited is not lost.
    /** @type {NodeJS.Timeout | undefined} */
    let grace;
    child.on("exit", () => {
      grace = setTimeout(() => setImmediate(() => {
        child.stdout?.destroy();
        child.stderr?.destroy();
      }), EXIT_GRACE_MS);
    });
    child.on("close", (code, sig) => {
      clearTimeout(grace);
      this.agentRunning = false;
      if (this.poll) clearInterval(this.poll);
      if (this.cancelling) return this.onCancelledExit?.();
      lines.end();
      this.end(startError, code, sig).catch((e) => this.finish({ ok: false, error: e instanceof Error ? e.message : String(e), cancelled: false }, true));
    });
  }

  /**
   * A line past the longest: nothing more of the output is read, and the
   * agent goes with what it started (its tree, listed before it dies; the
   * group is this script's own).
   * @param {import("node:child_process").ChildProcess} child
   */
  endLongLine(child) {
    this.lineTooLong = true;
    if (!child.pid) return;
    const tree = descendants(child.pid);
    if (child.exitCode === null && child.signalCode === null) signal(child.pid, "SIGKILL");
    for (const p of tree) signal(p, "SIGKILL");
  }

  /** One line of the agent's output. @param {string} line */
  event(line) {
    const text = line.trim();
    if (!text.startsWith("{")) return;
    let e;
    try {
      e = JSON.parse(text);
    } catch {
      return;
    }
    if (e?.type === "tool_execution_start") {
      const tool = String(e.toolName ?? "");
      this.write({ type: "log", text: logText(tool, e.args, e.intent, this.root) });
      const phase = inferPhase(tool, e.args);
      if (phase) this.report(phase);
    } else if (e?.type === "message_end" && e.message?.role === "assistant") {
      const m = e.message;
      if (m.stopReason === "error" || m.stopReason === "aborted") {
        this.agentError = typeof m.errorMessage === "string" && m.errorMessage ? m.errorMessage
          : m.stopReason === "aborted" ? this.t("O agente foi interrompido.", "The agent was interrupted.") : this.t("Erro do modelo.", "Model error.");
      } else {
        const said = (Array.isArray(m.content) ? m.content : []).filter((/** @type {any} */ c) => c?.type === "text").map((/** @type {any} */ c) => String(c.text)).join("\n").trim();
        if (said) {
          this.finalText = said;
          this.agentError = null;
        }
      }
    }
  }

  /** The agent's process closed: the end rules. @param {Error | null} startError @param {number | null} code @param {NodeJS.Signals | null} sig */
  async end(startError, code, sig) {
    this.countNow();
    const index = nonEmptyFile(path.join(this.dir, "index.html"));
    const mapReady = Boolean(index);
    const rebuilt = Boolean(index && index.mtimeMs >= this.started - MTIME_SLACK_MS);
    const touchedOutside = touched(this.before, await snapshot(this.root));
    const error = this.endError(startError, code, sig, mapReady, rebuilt);
    const summary = this.finalText ? { summary: this.finalText } : {};
    if (!error) {
      this.report("done");
      return this.finish({ ok: true, mapReady: true, touchedOutside, summary: this.finalText }, true);
    }
    this.finish({ ok: false, error, cancelled: false, mapReady, touchedOutside, ...summary }, false);
  }

  /** The first matching failure, or null. @param {Error | null} startError @param {number | null} code @param {NodeJS.Signals | null} sig @param {boolean} mapReady @param {boolean} rebuilt */
  endError(startError, code, sig, mapReady, rebuilt) {
    if (startError) return /** @type {any} */ (startError).code === "ENOENT" ? this.t("Vund não encontrado: ", "Vund not found: ") + this.agent.join(" ") : startError.message;
    if (this.lineTooLong) return this.t("O agente foi encerrado: uma linha da sua saída passou de 32 MiB.", "The agent was stopped: a line of its output passed 32 MiB.");
    if (code !== 0) {
      if (this.agentError) return this.agentError;
      const tail = this.stderr.split("\n").map((l) => l.trim()).filter(Boolean).slice(-3).join(" ");
      return tail || this.t("O Vund saiu com código " + (code ?? sig) + ".", "Vund exited with code " + (code ?? sig) + ".");
    }
    if (this.agentError) return this.agentError;
    if (!this.finalText) return this.t("O agente parou antes de terminar (tempo esgotado?).", "The agent stopped before finishing (time limit?).");
    if (!rebuilt) {
      return mapReady ? this.t("O agente terminou, mas o mapa não foi refeito (o build.mjs não rodou até o fim).", "The agent finished but the map was not rebuilt (build.mjs did not complete).")
        : this.t("O agente terminou, mas o mapa não foi gerado.", "The agent finished but the map was not built.");
    }
    return null;
  }

  /** A signal or the reader going away: the agent's whole tree goes, SIGKILL after the grace. */
  cancel() {
    if (this.cancelling || this.ended) return;
    this.cancelling = true;
    const done = () => this.finish({ ok: false, error: this.t("Geração cancelada", "Generation cancelled"), cancelled: true,
      ...(this.child ? { mapReady: Boolean(nonEmptyFile(path.join(this.dir, "index.html"))), touchedOutside: [] } : {}) }, false);
    const child = this.child;
    if (!child || !this.agentRunning || !child.pid) return done();
    const pid = child.pid;
    // Orphans are re-parented once their parent dies: list the tree first.
    // Its own group is ours, which is not ended here: this script still has
    // its last line to write.
    const tree = descendants(pid);
    const hit = (/** @type {NodeJS.Signals} */ sig) => {
      // Once reaped, the agent's pid may be another process's.
      if (child.exitCode === null && child.signalCode === null) signal(pid, sig);
      for (const p of tree) signal(p, sig);
    };
    hit("SIGTERM");
    const timer = setTimeout(() => {
      hit("SIGKILL");
      done();
    }, KILL_GRACE_MS);
    this.onCancelledExit = () => {
      clearTimeout(timer);
      hit("SIGKILL");
      done();
    };
  }

  /** The done line (after the lock is removed), then exit once it is flushed. @param {Record<string, unknown>} fields @param {boolean} ok */
  finish(fields, ok) {
    if (this.ended) return;
    this.ended = true;
    if (this.poll) clearInterval(this.poll);
    this.removeLock();
    const code = ok ? 0 : 1;
    if (this.outGone) process.exit(code);
    try {
      process.stdout.write(JSON.stringify({ type: "done", ...fields }) + "\n", () => process.exit(code));
    } catch {
      process.exit(code);
    }
  }
}

/** Standard input to its end. */
function readStdin() {
  return new Promise((resolve) => {
    let text = "";
    process.stdin.setEncoding("utf8");
    process.stdin.on("data", (c) => {
      text += c;
    });
    process.stdin.on("end", () => resolve(text));
    process.stdin.on("error", () => resolve(text));
  });
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  const { positional, options } = parseArgs(process.argv.slice(2));
  await new Generation(rootFrom(positional), options).run();
}
