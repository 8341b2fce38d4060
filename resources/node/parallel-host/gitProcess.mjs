// @ts-check
// The package's one way to run git: one synchronous run with an argument
// list (never a shell), its own process group so that a time-out or an
// output overflow reaches every process git started (hooks, merge drivers),
// output read while it runs and capped, and the environment rules of the
// application's own git runner: the C locale (git's messages, which callers
// read, are never translated), no prompts, no optional locks.
import { spawnSync } from "node:child_process";

export const GIT_OUTPUT_BUFFER_BYTES = 8 * 1024 * 1024;

/** The variables every run gets, over the environment and a caller's own. */
export const GIT_RUN_VARIABLES = Object.freeze({ LC_ALL: "C", GIT_TERMINAL_PROMPT: "0", GIT_OPTIONAL_LOCKS: "0" });

/**
 * @typedef {object} GitProcessRun
 * @property {boolean} ok            no process error and exit status 0
 * @property {number | null} status  exit status, null when a signal or an error ended it
 * @property {string} stdout
 * @property {string} stderr
 * @property {NodeJS.ErrnoException | null} error  not found, time limit, buffer exceeded
 */

/**
 * @param {string[]} args
 * @param {{ cwd: string, env?: NodeJS.ProcessEnv, timeoutMs: number, maxBuffer?: number }} options
 *   `env`: variables this run adds to the environment (GIT_RUN_VARIABLES still hold)
 * @returns {GitProcessRun}
 */
export function runGitProcess(args, { cwd, env = {}, timeoutMs, maxBuffer = GIT_OUTPUT_BUFFER_BYTES }) {
  // `detached` makes git the leader of a new group; spawnSync honours it though its types omit it.
  const options = /** @type {import("node:child_process").SpawnSyncOptionsWithStringEncoding} */ ({
    cwd,
    env: { ...process.env, ...env, ...GIT_RUN_VARIABLES },
    encoding: "utf8",
    stdio: ["ignore", "pipe", "pipe"],
    timeout: timeoutMs,
    killSignal: "SIGKILL",
    maxBuffer,
    detached: true,
    windowsHide: true,
  });
  const run = spawnSync("git", args, options);
  const error = /** @type {NodeJS.ErrnoException | null} */ (run.error ?? null);
  if (error && typeof run.pid === "number" && run.pid > 0 && process.platform !== "win32") {
    // spawnSync killed the leader only; whatever it started is still in its group.
    try {
      process.kill(-run.pid, "SIGKILL");
    } catch {
      // The group is already gone.
    }
  }
  const stdout = typeof run.stdout === "string" ? run.stdout : "";
  const stderr = typeof run.stderr === "string" ? run.stderr : "";
  const status = typeof run.status === "number" ? run.status : null;
  return { ok: !error && status === 0, status, stdout, stderr, error };
}

/** @param {GitProcessRun} run */
export function isTimeout(run) {
  return run.error?.code === "ETIMEDOUT";
}

/** @param {GitProcessRun} run */
export function isMissingExecutable(run) {
  return run.error?.code === "ENOENT";
}
