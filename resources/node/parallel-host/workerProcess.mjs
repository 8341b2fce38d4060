// @ts-check
// One Builder worker: a single non-interactive run of the agent in its print
// mode inside the task's worktree, in a process group of its own, killed with
// the group (and what it took out of it) at ten minutes or on cancellation.
// Its JSON-lines output is scanned as it streams, so a transcript far longer
// than what is kept cannot hide the terminal frame.
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { safeWorkerReply } from "./workerReply.mjs";

export const DEFAULT_WORKER_TIMEOUT_MS = 600_000;
export const MAX_OUTPUT_CHARS = 24_000;
export const MAX_WORKER_REPLY_CHARS = 64_000;
// The longest line of the agent's output that is read as a frame; a longer
// one is dropped as it passes this bound, so a worker that never ends a line
// cannot grow the host's memory. A terminal frame that carries the whole
// run's messages stays well within it.
export const MAX_FRAME_CHARS = 32 * 1024 * 1024;
export const READ_ONLY_AGENT_TOOLS = Object.freeze([
  "read",
  "glob",
  "grep",
  "tarvo_web_guidance_search",
  "tarvo_web_guidance_retrieve",
]);
/** The web guidance agent extension, written beside this module. */
export const WEB_GUIDANCE_MODULE = join(dirname(fileURLToPath(import.meta.url)), "modernWebGuidance.mjs");

const DEFAULT_AGENT_BUDGET_SECONDS = 600;
const MIN_AGENT_BUDGET_SECONDS = 60;
const OUTPUT_CUT_MARK = "\n[saída truncada pelo limite do Studio]";
// After the worker exits, how long a descendant that still holds its pipes may
// delay the end of the run before the group is killed.
const EXIT_GRACE_MS = 1_000;

/**
 * @typedef {{ inputTokens: number | null, outputTokens: number | null, totalTokens: number | null,
 *   costUsd: number | null }} WorkerUsage
 * @typedef {{ exitCode: number | null, timedOut: boolean, cancelled: boolean, durationMs: number,
 *   stdout: string, stderr: string, sawTerminalAgentEnd: boolean, assistantReply: string,
 *   usage: WorkerUsage | null }} WorkerOutcome
 * @typedef {{ model?: unknown, thinking?: unknown, [field: string]: unknown }} WorkerRoute
 */

/** @param {unknown} value */
function nonBlankText(value) {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : "";
}

/** @param {unknown} maxDurationSeconds */
function agentBudgetSeconds(maxDurationSeconds) {
  const seconds = typeof maxDurationSeconds === "number" ? maxDurationSeconds : Number.NaN;
  if (!Number.isFinite(seconds) || seconds === 0) return DEFAULT_AGENT_BUDGET_SECONDS;
  return Math.max(MIN_AGENT_BUDGET_SECONDS, Math.floor(seconds));
}

/**
 * The agent's command line for one worker; the prompt is the last argument.
 * @param {string} prompt
 * @param {{ maxDurationSeconds?: unknown, outputMode?: unknown, route?: WorkerRoute | null,
 *   rtkExtensionPath?: unknown, permissionsExtensionPath?: unknown }} [options]
 * @returns {string[]}
 */
export function buildWorkerArgs(prompt, options = {}) {
  const { maxDurationSeconds, outputMode, route, rtkExtensionPath, permissionsExtensionPath } = options;
  /** @type {string[]} */
  let inserted = [];
  if (outputMode === "analysis") inserted = ["--tools", READ_ONLY_AGENT_TOOLS.join(","), "--no-pty", ...inserted];
  const model = nonBlankText(route?.model);
  if (model !== "") inserted = ["--model", model, ...inserted];
  const thinking = nonBlankText(route?.thinking);
  if (thinking !== "" && thinking !== "auto") inserted = ["--thinking", thinking, ...inserted];

  const extensions = ["--extension", WEB_GUIDANCE_MODULE];
  const permissions = nonBlankText(permissionsExtensionPath);
  if (permissions !== "") extensions.push("--extension", permissions);
  const rtk = nonBlankText(rtkExtensionPath);
  if (rtk !== "") extensions.push("--extension", rtk);

  // The prompt is read as text only when it does not look like an option: a
  // task's objective, which may begin with a hyphen, can lead it.
  const text = prompt.startsWith("-") ? ` ${prompt}` : prompt;
  return [
    "-p",
    ...inserted,
    "--mode=json",
    "--no-session",
    "--no-extensions",
    "--no-skills",
    ...extensions,
    `--max-time=${agentBudgetSeconds(maxDurationSeconds)}`,
    text,
  ];
}

/**
 * With a permissions extension the project's policy governs the worker too:
 * "1" marks a headless worker, whose "ask" decisions pass and "deny" still blocks.
 * @param {NodeJS.ProcessEnv | undefined} env
 * @param {{ extensionPath?: unknown, policyFile?: unknown } | null | undefined} permissions
 * @param {unknown} role
 * @returns {NodeJS.ProcessEnv | undefined} undefined: inherit the host's environment
 */
export function buildWorkerEnvironment(env, permissions, role) {
  if (nonBlankText(permissions?.extensionPath) === "") return env;
  return {
    ...(env ?? process.env),
    TARVO_PERMISSIONS_FILE: typeof permissions?.policyFile === "string" ? permissions.policyFile : "",
    TARVO_PERMISSIONS_ROLE: typeof role === "string" ? role : "",
    TARVO_PERMISSIONS_WORKER: "1",
  };
}

// ---------------------------------------------------------------- frames

/** @param {unknown} value @returns {value is Record<string, any>} */
function isObject(value) {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** @param {Record<string, any>} message */
function assistantText(message) {
  const { content } = message;
  let text = "";
  if (typeof content === "string") text = content.trim();
  else if (Array.isArray(content)) {
    text = content
      .filter((block) => isObject(block) && block.type === "text" && typeof block.text === "string")
      .map((block) => block.text.trim())
      .filter((part) => part !== "")
      .join("\n")
      .trim();
  }
  if (text === "" && typeof message.errorMessage === "string") text = safeWorkerReply(message.errorMessage);
  return text;
}

/** @param {unknown} value */
function countable(value) {
  return typeof value === "number" && Number.isFinite(value) && value >= 0;
}

/**
 * Adds one turn's usage report to the totals; whether it held anything countable.
 * @param {WorkerUsage} totals @param {Record<string, any>} usage
 */
function addUsage(totals, usage) {
  let counted = false;
  /** @type {[string, "inputTokens" | "outputTokens" | "totalTokens"][]} */
  const fields = [["input", "inputTokens"], ["output", "outputTokens"], ["totalTokens", "totalTokens"]];
  for (const [source, target] of fields) {
    if (!countable(usage[source])) continue;
    // Absurd reports saturate instead of turning the totals into Infinity.
    totals[target] = Math.min(Number.MAX_SAFE_INTEGER, (totals[target] ?? 0) + Math.floor(usage[source]));
    counted = true;
  }
  const cost = isObject(usage.cost) ? usage.cost.total : undefined;
  if (countable(cost)) {
    const sum = Math.min(Number.MAX_VALUE, (totals.costUsd ?? 0) + cost);
    const rounded = Math.round(sum * 1e12) / 1e12;
    totals.costUsd = Number.isFinite(rounded) ? rounded : sum;
    counted = true;
  }
  return counted;
}

/**
 * Incremental reader of the agent's JSON lines: the terminal flag, the last
 * assistant reply and the usage totals. Chunks may split a line anywhere; a
 * line longer than `maxLineChars` is dropped.
 * @param {{ maxLineChars?: number }} [limits] only tests lower the bound
 */
export function createWorkerFrameScanner({ maxLineChars = MAX_FRAME_CHARS } = {}) {
  let pending = "";
  let overlong = false; // the line under way passed the bound: skipped up to its line feed
  let sawTerminalAgentEnd = false;
  let reply = "";
  /** @type {WorkerUsage} */
  const totals = { inputTokens: null, outputTokens: null, totalTokens: null, costUsd: null };
  let usageReported = false;

  /** @param {string} line */
  function scanLine(line) {
    if (line.trim() === "") return;
    let frame;
    try {
      frame = JSON.parse(line);
    } catch {
      return;
    }
    if (!isObject(frame)) return;
    if (frame.type === "agent_end" && frame.isTerminal === true) sawTerminalAgentEnd = true;
    else if (frame.type === "message_end" && isObject(frame.message) && frame.message.role === "assistant") {
      const text = assistantText(frame.message);
      if (text !== "") reply = text;
    } else if (frame.type === "turn_end" && isObject(frame.message) && isObject(frame.message.usage)) {
      if (addUsage(totals, frame.message.usage)) usageReported = true;
    }
  }

  return {
    /** @param {string} chunk */
    push(chunk) {
      // Only the new chunk is searched, so a very long line costs linear time.
      let start = 0;
      for (let end = chunk.indexOf("\n"); end !== -1; end = chunk.indexOf("\n", start)) {
        if (!overlong && pending.length + end - start <= maxLineChars) scanLine(pending + chunk.slice(start, end));
        pending = "";
        overlong = false;
        start = end + 1;
      }
      if (overlong) return;
      if (pending.length + chunk.length - start > maxLineChars) {
        pending = "";
        overlong = true;
        return;
      }
      pending += chunk.slice(start);
    },
    /** The stream ended: an unterminated last line is still a line. */
    finish() {
      if (pending !== "" && !overlong) scanLine(pending);
      pending = "";
      overlong = false;
    },
    get sawTerminalAgentEnd() {
      return sawTerminalAgentEnd;
    },
    get reply() {
      return reply;
    },
    get usage() {
      return usageReported ? { ...totals } : null;
    },
  };
}

// ---------------------------------------------------------------- process

/** @param {string} text */
function cutOutput(text) {
  return text.length > MAX_OUTPUT_CHARS ? text.slice(0, MAX_OUTPUT_CHARS) + OUTPUT_CUT_MARK : text;
}

/** Keeps one more character than the cut so that the cut mark is known to be due. @param {string} kept @param {string} chunk */
function keep(kept, chunk) {
  return kept.length > MAX_OUTPUT_CHARS ? kept : kept + chunk.slice(0, MAX_OUTPUT_CHARS + 1 - kept.length);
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

/** @param {import("node:child_process").ChildProcess | undefined} child */
function killTree(child) {
  if (!child || typeof child.pid !== "number") return;
  if (process.platform !== "win32") {
    // What the worker took out of its group is out of reach of the group's
    // kill and, the worker gone, of any deadline. It is listed first, while
    // the tree is whole, and only while the worker is not reaped: after
    // that its pid may be another process's.
    const away = child.exitCode === null && child.signalCode === null ? outsideGroup(child.pid) : [];
    let grouped = true;
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      grouped = false;
    }
    for (const pid of away) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // Already gone.
      }
    }
    if (grouped) return;
  }
  try {
    child.kill("SIGKILL");
  } catch {
    // Already gone.
  }
}

/** What a run keeps of the worker's two streams, and the frames read from them. */
function workerOutputs() {
  const scanner = createWorkerFrameScanner();
  let stdout = "";
  let stderr = "";
  return {
    /** @param {string} chunk */
    stdout(chunk) {
      stdout = keep(stdout, chunk);
      scanner.push(chunk);
    },
    /** @param {string} chunk */
    stderr(chunk) {
      stderr = keep(stderr, chunk);
    },
    /** A start failure or process error joins the standard error text. @param {string} message */
    error(message) {
      stderr = keep(stderr, (stderr === "" || stderr.endsWith("\n") ? "" : "\n") + message);
    },
    finish() {
      scanner.finish();
      return {
        stdout: cutOutput(stdout),
        stderr: cutOutput(stderr),
        sawTerminalAgentEnd: scanner.sawTerminalAgentEnd,
        assistantReply: safeWorkerReply(scanner.reply, MAX_WORKER_REPLY_CHARS),
        usage: scanner.usage,
      };
    },
  };
}

/**
 * Runs one worker and yields its outcome; never rejects.
 * @param {string} executable
 * @param {string[]} args
 * @param {string} cwd the task worktree
 * @param {NodeJS.ProcessEnv | undefined} env
 * @param {AbortSignal | undefined | null} signal
 * @param {{ timeoutMs?: number }} [limits] the ten-minute limit; only tests shorten it
 * @returns {Promise<WorkerOutcome>}
 */
export function runWorker(executable, args, cwd, env, signal, { timeoutMs = DEFAULT_WORKER_TIMEOUT_MS } = {}) {
  return new Promise((resolveOutcome) => {
    const startedAt = Date.now();
    const outputs = workerOutputs();
    let timedOut = false;
    let cancelled = false;
    let settled = false;
    /** @type {import("node:child_process").ChildProcess | undefined} */
    let child;
    /** @type {NodeJS.Timeout | undefined} */
    let graceTimer;

    const timer = setTimeout(() => {
      timedOut = true;
      killTree(child);
    }, timeoutMs);
    const onAbort = () => {
      cancelled = true;
      killTree(child);
    };
    /** @param {number | null} exitCode */
    const finish = (exitCode) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      clearTimeout(graceTimer);
      signal?.removeEventListener("abort", onAbort);
      // Whatever the worker left running in its group ends with it.
      killTree(child);
      const durationMs = Date.now() - startedAt;
      resolveOutcome({ exitCode, timedOut, cancelled, durationMs, ...outputs.finish() });
    };
    /** @param {unknown} error */
    const failed = (error) => {
      outputs.error(error instanceof Error ? error.message : String(error));
      if (child && child.exitCode === null && child.signalCode === null) killTree(child);
      finish(null);
    };

    try {
      child = spawn(executable, args, {
        cwd,
        env: env ?? process.env,
        stdio: ["ignore", "pipe", "pipe"],
        detached: process.platform !== "win32",
        windowsHide: true,
      });
    } catch (error) {
      failed(error);
      return;
    }
    const started = child;
    started.stdout?.setEncoding("utf8").on("data", outputs.stdout);
    started.stderr?.setEncoding("utf8").on("data", outputs.stderr);
    started.on("error", failed);
    started.on("exit", (code) => {
      // A descendant may still hold the pipes open; give it a moment, then end
      // it. The end waits for one more pass of the event loop's reads: on a
      // loop held up past the moment, the timer runs before the reads of what
      // the worker wrote before it exited, and its reply would be lost.
      graceTimer = setTimeout(() => {
        setImmediate(() => {
          if (settled) return;
          killTree(started);
          started.stdout?.destroy();
          started.stderr?.destroy();
          finish(code);
        });
      }, EXIT_GRACE_MS);
    });
    started.on("close", (code) => finish(code));
    if (signal?.aborted) onAbort();
    else signal?.addEventListener("abort", onAbort, { once: true });
  });
}

/**
 * A worker succeeded when it exited 0 on its own and printed a terminal
 * "agent_end" frame.
 * @param {Partial<WorkerOutcome> | null | undefined} outcome
 */
export function workerSucceeded(outcome) {
  if (!outcome || outcome.exitCode !== 0 || outcome.timedOut || outcome.cancelled) return false;
  if (typeof outcome.sawTerminalAgentEnd === "boolean") return outcome.sawTerminalAgentEnd;
  const scanner = createWorkerFrameScanner();
  scanner.push(typeof outcome.stdout === "string" ? outcome.stdout : "");
  scanner.finish();
  return scanner.sawTerminalAgentEnd;
}
