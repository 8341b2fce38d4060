// @ts-check
// The package's one way to run git: one synchronous run with an argument
// list (never a shell), its own process group so that a time-out or an
// output overflow reaches every process git started (hooks, merge drivers),
// output read while it runs and capped, and the environment rules of the
// application's own git runner: the C locale (git's messages, which callers
// read, are never translated), no prompts, no optional locks, and none of
// the variables that point git at a repository.
import { spawnSync } from "node:child_process";

export const GIT_OUTPUT_BUFFER_BYTES = 8 * 1024 * 1024;

/** The variables every run gets, over the environment and a caller's own. */
export const GIT_RUN_VARIABLES = Object.freeze({ LC_ALL: "C", GIT_TERMINAL_PROMPT: "0", GIT_OPTIONAL_LOCKS: "0" });

/**
 * What `git rev-parse --local-env-vars` lists, but the configuration given
 * through the environment: a git that started us (a hook, say) leaves them
 * set for its own repository, and a run belongs to its folder's.
 */
const REPOSITORY_VARIABLES = Object.freeze([
  "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CONFIG", "GIT_OBJECT_DIRECTORY", "GIT_DIR", "GIT_WORK_TREE",
  "GIT_IMPLICIT_WORK_TREE", "GIT_GRAFT_FILE", "GIT_INDEX_FILE", "GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE",
  "GIT_PREFIX", "GIT_INTERNAL_SUPER_PREFIX", "GIT_SHALLOW_FILE", "GIT_COMMON_DIR",
]);

/** The environment without REPOSITORY_VARIABLES. */
function inheritedEnvironment() {
  const env = { ...process.env };
  for (const name of REPOSITORY_VARIABLES) delete env[name];
  return env;
}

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
    env: { ...inheritedEnvironment(), ...env, ...GIT_RUN_VARIABLES },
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
