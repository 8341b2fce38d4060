// @ts-check
// Validator commands of a goal: a user's list of checks turned into plain
// commands of a few known tools, run one after another in the project
// folder without a shell (so a line can never carry pipes, chaining,
// redirection or inline code), each in a process group of its own that a
// time limit or an abort kills whole; and a SHA-256 fingerprint of the
// project tree, so a later look can tell whether the validated files
// changed. Shared by the goal extension and the Builder host.
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { closeSync, constants, existsSync, fstatSync, openSync, readSync, readdirSync, realpathSync } from "node:fs";
import { realpath } from "node:fs/promises";
import { resolve } from "node:path";

export const ALLOWED_VALIDATORS = Object.freeze([
  "npm", "pnpm", "yarn", "bun", "node", "cargo", "go", "pytest", "vitest", "tsc", "dotnet",
]);
export const MAX_COMMANDS = 5;
export const MAX_LINE_LENGTH = 280;
export const MAX_OUTPUT_CHARS = 24000;
export const DEFAULT_TIMEOUT_MS = 300000;
export const MAX_FINGERPRINT_FILES = 50000;
export const MAX_FINGERPRINT_BYTES = 1024 * 1024 * 1024;
export const MAX_FINGERPRINT_FILE_BYTES = 128 * 1024 * 1024;
export const FINGERPRINT_IGNORED_DIRECTORIES = Object.freeze([
  ".git", ".next", ".vund", ".vund-studio", ".swarm", ".turbo", ".vite",
  "coverage", "dist", "node_modules", "target",
]);

export const NO_INPUT_TEXT = "Informe comandos de validação explícitos.";
export const NO_COMMANDS_TEXT = "Nenhum comando de validação foi configurado.";
export const TOO_MANY_TEXT = "Configure no máximo 5 comandos de validação.";
export const INLINE_TEXT = "O verificador não aceita execução inline; use um script de teste versionado no projeto.";
export const FOLDER_TEXT = "A pasta de trabalho do projeto não está disponível para validação.";
export const TRUNCATED_LINE = "[saída truncada pelo limite do Studio]";
// After a validator exits, how long a descendant that still holds its pipes
// (one in a session of its own escapes the group kill) may delay the result
// before the group is killed and the pipes are closed.
export const EXIT_GRACE_MS = 1000;

/** @param {number} n */
export const metacharactersText = (n) =>
  `Comando ${n} contém metacaracteres, aspas ou argumentos não permitidos. Use um comando simples por linha, sem pipes, encadeamento ou redirecionamento.`;
/** @param {string} raw */
export const notAllowedText = (raw) =>
  `Executável não permitido no verificador: ${raw}. Permitidos: ${ALLOWED_VALIDATORS.join(", ")}.`;

/**
 * @typedef {{ command: string, args: string[], display: string }} ValidatorCommand
 * @typedef {{ command: string, exitCode: number | null, timedOut: boolean, aborted: boolean,
 *             durationMs: number, output: string }} CommandResult
 * @typedef {{ cwd: string, startedAt: number, finishedAt: number, results: CommandResult[],
 *             aborted: boolean, passed: boolean }} ValidationRun
 * @typedef {{ algorithm: "sha256", digest: string, files: number, bytes: number }} WorkspaceFingerprint
 */

// A first word of a tool name, then words of path, option and version
// characters only: nothing a shell, a quote or a glob would read specially.
const LINE_GRAMMAR = /^[A-Za-z0-9._-]+(?:\s+[A-Za-z0-9._/:=@+-]+)*$/;
const WINDOWS_SUFFIX = /\.(?:cmd|exe)$/i;

// Every way node and bun take code on the command line itself.
const INLINE_FLAGS = new Set(["-e", "--eval", "-p", "--print", "-pe"]);
/** @param {string} arg */
function runsInlineCode(arg) {
  const lower = arg.toLowerCase();
  return INLINE_FLAGS.has(lower) || lower.startsWith("--eval=") || lower.startsWith("--print=");
}

/**
 * Turns a list of validator lines into commands, or throws the message of
 * the first refused line. Runs nothing.
 * @param {unknown} input
 * @returns {ValidatorCommand[]}
 */
export function parseValidationCommands(input) {
  if (typeof input !== "string") throw new Error(NO_INPUT_TEXT);
  const lines = input.split(/\r?\n/).map((line) => line.trim()).filter((line) => line && !line.startsWith("#"));
  if (lines.length === 0) throw new Error(NO_COMMANDS_TEXT);
  if (lines.length > MAX_COMMANDS) throw new Error(TOO_MANY_TEXT);
  return lines.map((line, index) => {
    if (line.length > MAX_LINE_LENGTH || !LINE_GRAMMAR.test(line)) throw new Error(metacharactersText(index + 1));
    const [raw, ...args] = line.split(/\s+/);
    const command = raw.toLowerCase().replace(WINDOWS_SUFFIX, "");
    if (!ALLOWED_VALIDATORS.includes(command)) throw new Error(notAllowedText(raw));
    if ((command === "node" || command === "bun") && args.some(runsInlineCode)) throw new Error(INLINE_TEXT);
    return { command, args, display: line };
  });
}

// Options of `node --test` whose value is the next argument.
const TEST_OPTIONS_WITH_VALUE = new Set([
  "--test-concurrency", "--test-name-pattern", "--test-reporter", "--test-skip-pattern", "--test-timeout",
]);

/**
 * The explicit targets of a `node --test` line, in order.
 * @param {string[]} args
 */
export function nodeTestTargets(args) {
  const start = args.findIndex((arg) => arg === "--test" || arg.startsWith("--test="));
  if (start < 0) return [];
  const targets = [];
  for (let i = start + 1; i < args.length; i++) {
    const arg = args[i];
    if (arg === "--") {
      targets.push(...args.slice(i + 1));
      break;
    }
    if (arg.startsWith("-")) {
      if (TEST_OPTIONS_WITH_VALUE.has(arg)) i++;
      continue;
    }
    targets.push(arg);
  }
  return targets;
}

/**
 * Runs the list one command at a time in `cwd`; stops after the first
 * failing, timed-out or aborted command. Throws only before running
 * anything (a refused list, a folder that cannot be resolved).
 * @param {unknown} input
 * @param {string} cwd
 * @param {{ timeoutMs?: number, signal?: AbortSignal }} [options]
 * @returns {Promise<ValidationRun>}
 */
export async function runValidationCommands(input, cwd, options = {}) {
  const commands = parseValidationCommands(input);
  let folder;
  try {
    folder = await realpath(cwd);
  } catch {
    throw new Error(FOLDER_TEXT);
  }
  const timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
  const startedAt = Date.now();
  /** @type {CommandResult[]} */
  const results = [];
  for (const command of commands) {
    const missing = command.command === "node"
      ? nodeTestTargets(command.args).find((target) => !existsSync(resolve(folder, target)))
      : undefined;
    const result = missing !== undefined
      ? { command: command.display, exitCode: 1, timedOut: false, aborted: false, durationMs: 0,
          output: `O Node não encontrou o alvo explícito de --test: ${missing}.` }
      : await runOne(command, folder, timeoutMs, options.signal);
    results.push(result);
    if (result.exitCode !== 0 || result.timedOut || result.aborted) break;
  }
  const aborted = results.some((result) => result.aborted);
  const passed = results.length === commands.length &&
    results.every((result) => result.exitCode === 0 && !result.timedOut && !result.aborted);
  return { cwd: folder, startedAt, finishedAt: Date.now(), results, aborted, passed };
}

// One output stream, kept to its first MAX_OUTPUT_CHARS characters. Once
// full it drops what follows but the pipe is still drained, so a chatty
// tool neither blocks nor grows our memory.
class CappedText {
  text = "";
  full = false;
  /** @param {string} chunk */
  add(chunk) {
    if (this.full) return;
    if (this.text.length + chunk.length <= MAX_OUTPUT_CHARS) {
      this.text += chunk;
      return;
    }
    this.text = (this.text + chunk.slice(0, MAX_OUTPUT_CHARS - this.text.length)) + "\n" + TRUNCATED_LINE;
    this.full = true;
  }
}

/**
 * The environment a validator runs with. The user runs the validators, so
 * they search the user's own path (TARVO_USER_PATH, which the desktop hands
 * the chat agent beside a search path of its own), as in a terminal opened
 * in the project; elsewhere the path as it stands.
 * @returns {NodeJS.ProcessEnv}
 */
function userEnvironment() {
  const { TARVO_USER_PATH: userPath, ...env } = process.env;
  if (userPath === undefined) return env;
  return { ...env, PATH: userPath };
}

/**
 * @param {ValidatorCommand} command
 * @param {string} folder
 * @param {number} timeoutMs
 * @param {AbortSignal | undefined} signal
 * @returns {Promise<CommandResult>}
 */
function runOne(command, folder, timeoutMs, signal) {
  return new Promise((settle) => {
    const started = Date.now();
    const stdout = new CappedText();
    const stderr = new CappedText();
    let timedOut = false;
    let aborted = false;
    let killed = false;
    let done = false;
    /** @type {NodeJS.Timeout | undefined} */
    let graceTimer;
    const child = spawn(command.command, command.args, {
      cwd: folder, env: userEnvironment(), stdio: ["ignore", "pipe", "pipe"], detached: true, shell: false, windowsHide: true,
    });
    const killTree = () => {
      if (killed) return;
      killed = true;
      try {
        if (child.pid === undefined) throw new Error("not started");
        process.kill(-child.pid, "SIGKILL");
      } catch {
        try { child.kill("SIGKILL"); } catch { /* already gone */ }
      }
    };
    const onAbort = () => { aborted = true; killTree(); };
    const timer = setTimeout(() => { timedOut = true; killTree(); }, timeoutMs);
    signal?.addEventListener("abort", onAbort, { once: true });
    if (signal?.aborted) onAbort();
    child.stdout?.setEncoding("utf8").on("data", (chunk) => stdout.add(chunk));
    child.stderr?.setEncoding("utf8").on("data", (chunk) => stderr.add(chunk));
    /** @param {number | null} exitCode */
    const finish = (exitCode) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      clearTimeout(graceTimer);
      signal?.removeEventListener("abort", onAbort);
      // Whatever the validator left running in its group ends with it.
      killTree();
      const errorPart = stderr.text ? (stdout.text ? "\n" : "") + "STDERR:\n" + stderr.text : "";
      settle({
        command: command.display, exitCode, timedOut, aborted, durationMs: Date.now() - started,
        output: (stdout.text + errorPart).slice(0, MAX_OUTPUT_CHARS),
      });
    };
    child.on("error", (error) => {
      stderr.add(error.message);
      finish(null);
    });
    child.on("exit", (code) => {
      graceTimer = setTimeout(() => {
        killTree();
        child.stdout?.destroy();
        child.stderr?.destroy();
        finish(code);
      }, EXIT_GRACE_MS);
    });
    child.on("close", (code) => finish(code));
  });
}

const IGNORED = new Set(FINGERPRINT_IGNORED_DIRECTORIES);
const collator = new Intl.Collator();
const READ_CHUNK = 1024 * 1024;

/** @param {string} what */
const proofError = (what) => new Error(`Não foi possível provar o workspace: ${what}`);

/**
 * SHA-256 over the relative paths and contents of the project's files, in
 * a fixed walk order. Symbolic links are refused rather than followed, so
 * the digest never reaches outside the folder.
 * @param {string} cwd
 * @returns {WorkspaceFingerprint}
 */
export function fingerprintWorkspace(cwd) {
  const root = realpathSync(cwd);
  const hash = createHash("sha256");
  const buffer = Buffer.allocUnsafe(READ_CHUNK);
  const totals = { files: 0, bytes: 0 };
  const zero = Buffer.alloc(1);

  /** @param {string} folder @param {string} prefix */
  const walk = (folder, prefix) => {
    const entries = readdirSync(folder, { withFileTypes: true }).sort((a, b) => collator.compare(a.name, b.name));
    for (const entry of entries) {
      const relative = prefix + entry.name.replaceAll("\\", "/");
      const path = folder + "/" + entry.name;
      if (entry.isSymbolicLink()) throw proofError(`link simbólico não suportado em ${relative}.`);
      if (entry.isDirectory()) {
        if (!IGNORED.has(entry.name.toLowerCase())) walk(path, relative + "/");
      } else if (entry.isFile()) {
        hashFile(path, relative);
      }
    }
  };

  /** @param {string} path @param {string} relative */
  const hashFile = (path, relative) => {
    // No link is followed and no FIFO swapped in since the listing blocks us.
    const fd = openSync(path, constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK);
    try {
      const info = fstatSync(fd);
      if (!info.isFile()) return;
      if (info.size > MAX_FINGERPRINT_FILE_BYTES) throw proofError(`${relative} excede 128 MiB.`);
      if (++totals.files > MAX_FINGERPRINT_FILES) throw proofError("limite de 50.000 arquivos excedido.");
      totals.bytes += info.size;
      if (totals.bytes > MAX_FINGERPRINT_BYTES) throw proofError("limite de 1 GiB excedido.");
      hash.update(relative, "utf8");
      hash.update(zero);
      // Read to the end, in chunks through one buffer: memory stays flat
      // whatever the file's size.
      for (let n; (n = readSync(fd, buffer, 0, READ_CHUNK, null)) > 0;) hash.update(buffer.subarray(0, n));
      hash.update(zero);
    } finally {
      closeSync(fd);
    }
  };

  walk(root, "");
  return { algorithm: "sha256", digest: hash.digest("hex"), files: totals.files, bytes: totals.bytes };
}
