// @ts-check
// What every engine script shares: option parsing, the "✗ " error line, the
// map folder (its conflict rule, its .gitignore and the tracked-files
// warning), the git runner, discovery of the codebase's repositories and
// loose files, and the file classification table.
import { execFile, spawnSync } from "node:child_process";
import { accessSync, closeSync, constants, existsSync, lstatSync, readdirSync, readlinkSync, realpathSync, statSync } from "node:fs";
import path from "node:path";

import { makeFolderBeneath, openLockFileBeneath, openNewFileBeneath, removeBeneath, writeFileBeneath } from "./beneath.mjs";
import { readBounded, readBoundedText } from "./boundedRead.mjs";
import { flockFd } from "./flock.mjs";
import { listBeneath, readFileBeneath } from "./readBeneath.mjs";

export const MAP_DIR_TEXT = ".tarvo/orvix";
export const MAP_MARKERS = Object.freeze(["architecture.json", "plan.json", "graph.json", ".cache"]);
export const CONFLICT_TEXT =
  MAP_DIR_TEXT + "/ já existe aqui e não é um mapa do Orvix. Use --out <pasta> para gravar o mapa em outro lugar.";
// The same words the native side answers for a `.tarvo` that leads out.
export const OUTSIDE_TEXT = "A pasta .tarvo do projeto aponta para fora do projeto.";
export const GITIGNORE_TEXT =
  "# Orvix keeps its map out of git: this ignores everything in this folder, this file included.\n*\n";

/** Folders never scanned, even when git tracks them. */
export const ALWAYS_IGNORED = new Set([
  "node_modules", ".git", ".pnpm-store", ".yarn", "__pycache__", ".venv", "venv", "site-packages", ".tox",
  ".mypy_cache", ".pytest_cache", ".ruff_cache", ".next", ".nuxt", ".svelte-kit", ".turbo", ".parcel-cache",
  ".gradle", ".idea",
]);
/** Folders skipped only outside git (git's own ignore rules decide inside a repository). */
export const OUTSIDE_GIT_IGNORED = new Set([
  "dist", "build", "out", "target", "coverage", ".cache", "vendor", "bin", "obj", "env", ".vscode", ".claude",
]);
const SILENT_SKIPS = new Set([".git", "node_modules", "__pycache__"]);

export const DEFAULT_DEPTH = 8;
export const DUMP_FILES = 500;
export const MAX_LOOSE = 5000;
export const DUMP_REASON = "over 500 files outside git (data dump?)";
export const IGNORED_REASON = "ignored directory";

// ---------------------------------------------------------------- scripts

/** A failure that ends a script with the "✗ " line and exit code 1. */
export class ScriptError extends Error {}

/** @param {string} message @returns {never} */
export function fail(message) {
  throw new ScriptError(message);
}

/**
 * Options are `--name value`, `--name=value` or a bare `--name` (true); a
 * value never begins with "--". Everything else is positional.
 * @param {string[]} argv
 * @returns {{ positional: string[], options: Record<string, string | true> }}
 */
export function parseArgs(argv) {
  /** @type {string[]} */
  const positional = [];
  /** @type {Record<string, string | true>} */
  const options = {};
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (!arg.startsWith("--") || arg === "--") {
      positional.push(arg);
      continue;
    }
    const eq = arg.indexOf("=");
    if (eq > 2) {
      options[arg.slice(2, eq)] = arg.slice(eq + 1);
      continue;
    }
    const next = argv[i + 1];
    if (next !== undefined && !next.startsWith("--")) {
      options[arg.slice(2)] = next;
      i++;
    } else {
      options[arg.slice(2)] = true;
    }
  }
  return { positional, options };
}

/**
 * Runs a script's main function: a ScriptError (or any other failure) becomes
 * one "✗ " line on standard error and exit code 1.
 * @param {() => Promise<void> | void} main
 */
export async function runScript(main) {
  try {
    await main();
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    process.stderr.write("✗ " + message.split("\n")[0] + "\n");
    process.exitCode = 1;
  }
}

/** The codebase root: the first positional argument against the working folder. */
export function rootFrom(/** @type {string[]} */ positional) {
  return path.resolve(process.cwd(), positional[0] ?? ".");
}

/** Forward slashes, whatever the platform. */
export function toPosix(/** @type {string} */ p) {
  return p.split(path.sep).join("/");
}

/**
 * Where a file is written from: a file in a project's map folder
 * (`<root>/.tarvo/orvix/...`) is written beneath the project root, so that
 * no link the project carries there (`.cache`, say) is followed out of it;
 * any other file (a folder given with --out, a project's own CLAUDE.local.md)
 * beneath the folder the caller named.
 */
function placeOf(/** @type {string} */ file) {
  const names = path.resolve(file).split(path.sep);
  for (let i = names.length - 2; i >= 0; i--) {
    if (names[i] === ".tarvo" && names[i + 1] === "orvix") return { base: names.slice(0, i).join(path.sep) || path.sep, rel: names.slice(i).join("/") };
  }
  return { base: path.dirname(path.resolve(file)), rel: path.basename(file) };
}

/**
 * Writes whole to a temporary sibling, synced and renamed over the target,
 * the folder synced (see placeOf); with `exclusive`, only where no file is yet.
 * @param {string} file @param {string | Buffer} data @param {{ exclusive?: boolean }} [options]
 */
export function writeFileAtomic(file, data, options = {}) {
  writeFileAtomicPieces(file, [data], options);
}

/**
 * As writeFileAtomic, the content given in pieces (strings as UTF-8), each
 * written as it comes, so that a large file is never one string or buffer.
 * @param {string} file @param {Iterable<string | Uint8Array>} pieces @param {{ exclusive?: boolean }} [options]
 */
export function writeFileAtomicPieces(file, pieces, options = {}) {
  const { base, rel } = placeOf(file);
  writeFileBeneath(base, rel, pieces, options);
}

/** Removes a file or, with `recursive`, a folder whole (see placeOf); a link is removed, never followed. */
export function removePath(/** @type {string} */ file, /** @type {{ recursive?: boolean }} */ options = {}) {
  const { base, rel } = placeOf(file);
  removeBeneath(base, rel, options);
}

/** A new file open for writing, whatever stood at its name removed first (see placeOf). */
export function openNewFile(/** @type {string} */ file) {
  const { base, rel } = placeOf(file);
  return openNewFileBeneath(base, rel);
}

/** Makes a folder and every missing one on the way (see placeOf). */
export function makeFolder(/** @type {string} */ dir) {
  const { base, rel } = placeOf(dir);
  makeFolderBeneath(base, rel);
}

// ---------------------------------------------------------------- git
//
// The engine's one way to run git, under the rules of the application's
// own git runner: the C locale, no prompts, no optional locks, standard
// input from the null device, a group of its own that the deadline kills
// whole. Every engine run only reads, so nothing the repository's own
// configuration names runs either: core.fsmonitor is off, hooks are looked
// for in /dev/null, every filter driver that the repository's configuration
// (with its includes) or a submodule's defines is replaced by one that
// passes content through, and log, show and diff get --no-show-signature,
// --no-ext-diff and --no-textconv; no transport is allowed, so an object a
// partial clone lacks is not fetched. The settings go through GIT_CONFIG_COUNT,
// which git passes on to the runs it starts in submodules and which takes a
// driver name holding any character.

const GIT_DEADLINE_MS = 120_000;
const GIT_OUTPUT_BYTES = 1 << 30;
/** Subcommands that never filter content. */
const NEVER_FILTERS = new Set(["rev-parse", "symbolic-ref", "for-each-ref", "config", "worktree", "var", "show-ref"]);
const SHOWS_COMMITS = new Set(["log", "show"]);
const SHOWS_DIFFS = new Set(["log", "show", "diff"]);
const PATHSPEC_VARIABLES = ["GIT_LITERAL_PATHSPECS", "GIT_GLOB_PATHSPECS", "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS"];
// What `git rev-parse --local-env-vars` lists, but the configuration given
// through the environment: a git that started us (a hook, say) leaves them
// set for its own repository, and a run belongs to its folder's.
const REPOSITORY_VARIABLES = [
  "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CONFIG", "GIT_OBJECT_DIRECTORY", "GIT_DIR", "GIT_WORK_TREE",
  "GIT_IMPLICIT_WORK_TREE", "GIT_GRAFT_FILE", "GIT_INDEX_FILE", "GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE",
  "GIT_PREFIX", "GIT_INTERNAL_SUPER_PREFIX", "GIT_SHALLOW_FILE", "GIT_COMMON_DIR",
];
const MAX_SUBMODULES = 256;
const MAX_MODULE_DEPTH = 16;

/** Whether a run may pass content through a filter driver. @param {string[]} args */
function mayFilter(args) {
  const name = args[0] ?? "";
  if (NEVER_FILTERS.has(name)) return false;
  if (name !== "cat-file") return true;
  // cat-file hands out objects as stored unless asked to convert them.
  return args.some((a) => a.startsWith("--filters") || a.startsWith("--textconv") || a.startsWith("--path"));
}

/** The switches that keep log, show and diff from running programs, after the subcommand. @param {string[]} args */
function readOnlyArgs(args) {
  const name = args[0] ?? "";
  const switches = [
    ...(SHOWS_COMMITS.has(name) ? ["--no-show-signature"] : []),
    ...(SHOWS_DIFFS.has(name) ? ["--no-ext-diff", "--no-textconv"] : []),
  ];
  return args.length ? [name, ...switches, ...args.slice(1)] : args;
}

/** Configuration that switches off the programs a repository may name. @param {string[]} drivers */
function readOnlyConfig(drivers) {
  /** @type {Array<[string, string]>} */
  const entries = [["core.fsmonitor", "false"], ["core.hooksPath", "/dev/null"]];
  for (const name of drivers) {
    // An empty process driver takes precedence over clean and smudge and
    // filters nothing; `cat` stands in should git ever read those.
    const prefix = "filter." + name + ".";
    entries.push([prefix + "process", ""], [prefix + "clean", "cat"], [prefix + "smudge", "cat"], [prefix + "required", "false"]);
  }
  return entries;
}

/** The environment of every run, the settings given after any the engine's own environment gives. @param {Array<[string, string]>} config */
function gitEnvironment(config) {
  /** @type {NodeJS.ProcessEnv} */
  // No transport is allowed (an empty list): a partial clone fetches what it
  // lacks through the program its configuration names for the remote.
  const env = { ...process.env, LC_ALL: "C", GIT_TERMINAL_PROMPT: "0", GIT_OPTIONAL_LOCKS: "0", GIT_ALLOW_PROTOCOL: "" };
  for (const name of [...REPOSITORY_VARIABLES, ...PATHSPEC_VARIABLES]) delete env[name];
  const inherited = env.GIT_CONFIG_COUNT ?? "";
  const first = /^\d+$/.test(inherited) ? Number(inherited) : 0;
  config.forEach(([key, value], i) => {
    env["GIT_CONFIG_KEY_" + (first + i)] = key;
    env["GIT_CONFIG_VALUE_" + (first + i)] = value;
  });
  env.GIT_CONFIG_COUNT = String(first + config.length);
  return env;
}

/** Kills what a run left in its group (spawnSync and execFile end only the leader). @param {number | undefined} pid */
function endGroup(pid) {
  if (typeof pid !== "number" || pid <= 0) return;
  try {
    process.kill(-pid, "SIGKILL");
  } catch {
    // The group is already gone.
  }
}

/** @typedef {{ out: string | null, tooLarge: boolean }} GitRun */

/**
 * git's arguments for a run in `cwd`, started from our own folder: a version
 * manager's shim found as git picks its program by the folder it starts in,
 * and a project's .tool-versions could name one of the project's own. git
 * handles -C as if started there.
 * @param {string[]} argv @param {string} cwd
 */
const inFolder = (argv, cwd) => ["-C", cwd, ...argv];

/** @param {string[]} argv @param {string} cwd @param {NodeJS.ProcessEnv} env @returns {GitRun} */
function runGit(argv, cwd, env) {
  // `detached` makes git the leader of a new group; spawnSync honours it though its types omit it.
  const options = /** @type {import("node:child_process").SpawnSyncOptionsWithStringEncoding} */ ({
    env, encoding: "utf8", maxBuffer: GIT_OUTPUT_BYTES, timeout: GIT_DEADLINE_MS, killSignal: "SIGKILL",
    stdio: ["ignore", "pipe", "ignore"], detached: true,
  });
  const r = spawnSync("git", inFolder(argv, cwd), options);
  if (r.error) endGroup(r.pid);
  const tooLarge = /** @type {NodeJS.ErrnoException | undefined} */ (r.error)?.code === "ENOBUFS";
  return { out: r.error || r.status !== 0 ? null : r.stdout, tooLarge };
}

/** Where the shell would expand something or quotes nest, what a command runs cannot be told. @param {string} command */
function cannotTell(command) {
  if (/[$`*?[{]/.test(command)) return true;
  let quote = "";
  for (const c of command) {
    if (c !== "'" && c !== '"') continue;
    if (quote && c !== quote) return true;
    quote = quote ? "" : c;
  }
  return false;
}

/** An assignment to a search path (PATH, PYTHONPATH, ...) with an empty or relative entry, read from the work tree. @param {string} command */
function relativeSearchPath(command) {
  return command.split(/[ \t\n;&|()<>'"]/).some((token) => {
    const equals = token.indexOf("=");
    return equals >= 0 && token.slice(0, equals).endsWith("PATH") && token.slice(equals + 1).split(":").some((e) => !e.startsWith("/"));
  });
}

/**
 * Calls `on(c, joined)` for each character of `command` that the shell
 * keeps, `joined` telling a quoted or escaped one. With `keepQuoted`,
 * quotes and escapes work as in the shell; without, they are dropped and
 * join nothing, which shows the words of a command quoted for another shell
 * (`sh -c '...'`). `onQuote()` is called where a quote opens, which makes
 * a word even when nothing stands between the quotes (`''`).
 * @param {string} command @param {boolean} keepQuoted @param {(c: string, joined: boolean) => void} on
 * @param {() => void} [onQuote]
 */
function forEachShellChar(command, keepQuoted, on, onQuote = () => {}) {
  let quote = "";
  let escaped = false;
  for (const c of command) {
    if (!keepQuoted && (c === "'" || c === '"' || c === "\\")) continue;
    if (keepQuoted && !escaped) {
      if (c === "\\" && quote !== "'") {
        escaped = true;
        continue;
      }
      if (c === quote || (!quote && (c === "'" || c === '"'))) {
        if (!quote) onQuote();
        quote = c === quote ? "" : c;
        continue;
      }
    }
    const wasEscaped = escaped;
    escaped = false;
    // A backslash before a line feed joins the two lines into one.
    if (wasEscaped && c === "\n") continue;
    on(c, wasEscaped || quote !== "");
  }
}

/**
 * The words of a command, split at blanks, the shell's operators, "=" and
 * ":" (which join a path to a name or to another path), quoted as
 * forEachShellChar reads them.
 * @param {string} command @param {boolean} keepQuoted
 */
function commandWords(command, keepQuoted) {
  return wordsApart(command, keepQuoted, " \t\n;&|()<>=:");
}

/** The words of `command`, split at `separators` where unquoted. @param {string} command @param {boolean} keepQuoted @param {string} separators */
function wordsApart(command, keepQuoted, separators) {
  const words = [""];
  forEachShellChar(command, keepQuoted, (c, joined) => {
    if (joined || !separators.includes(c)) words[words.length - 1] += c;
    else if (words[words.length - 1] !== "") words.push("");
  });
  return words;
}

/**
 * The simple commands of `command` as the shell reads it, each as its
 * words (`''` one too); redirections (`2>/dev/null`, `<in`) are left out, the operators
 * that join commands end one. Exported for tests.
 * @param {string} command @returns {string[][]}
 */
export function simpleCommands(command) {
  /** @type {string[][]} */
  const commands = [[]];
  let word = "";
  let redirected = false; // the next word is where a redirection points
  let quoted = false; // the word holds quotes: a word even when empty
  const endWord = () => {
    if (word === "" && !quoted) return;
    if (!redirected) commands[commands.length - 1].push(word);
    redirected = false;
    word = "";
    quoted = false;
  };
  forEachShellChar(command, true, (c, joined) => {
    if (joined || !" \t\n;&|()<>".includes(c)) {
      word += c;
    } else if (c === "<" || c === ">") {
      // Digits before it name a descriptor (2>), not a word; quoted, they do not.
      if (!quoted && /^[0-9]*$/.test(word)) word = "";
      endWord();
      redirected = true;
    } else if (!(redirected && word === "" && !quoted && c === "&")) { // >&1
      endWord();
      if (c === " " || c === "\t") return;
      // An operator begins a command, even where a redirection pointed
      // nowhere yet (`<(cmd)`).
      redirected = false;
      commands.push([]);
    }
  }, () => { quoted = true; });
  endWord();
  return commands;
}

/** Whether `p` is `top` or below it, as written or once links are resolved. @param {string} p @param {string} top */
function landsIn(p, top) {
  const below = (/** @type {string} */ a, /** @type {string} */ b) => a === b || a.startsWith(b.endsWith("/") ? b : b + "/");
  if (below(path.resolve(p), path.resolve(top))) return true;
  try {
    return below(realpathSync(p), realpathSync(top));
  } catch {
    return false;
  }
}

/** Whether anything is at `p`, a link included. @param {string} p */
const entryAt = (p) => {
  try {
    lstatSync(p);
    return true;
  } catch {
    return false;
  }
};

/** Where the shell that git starts at `top` finds a bare program name; a relative entry is read from there. @param {string} name @param {string} top */
function foundOnPath(name, top) {
  for (const entry of (process.env.PATH ?? "/usr/bin:/bin").split(":")) {
    const candidate = path.resolve(top, entry || ".", name);
    try {
      accessSync(candidate, constants.X_OK);
      if (statSync(candidate).isFile()) return candidate;
    } catch {
      // Not there: the next entry.
    }
  }
  return null;
}

// Launchers that take what they run from the folder they start in, found
// wherever they live: npx runs node_modules/.bin/<name>, make the project's
// makefile, bundle its Gemfile, cargo its build.rs, go its go:generate
// lines, uv and poetry its pyproject's environment, invoke its tasks.py,
// treefmt and pre-commit the commands their configuration names, and so on.
const FOLDER_LAUNCHERS = new Set([
  "npx", "npm", "pnpm", "pnpx", "yarn", "bun", "bunx", "make", "gmake", "bundle", "cargo", "go",
  "deno", "poetry", "pipenv", "uv", "rake", "gradle", "mvn", "just", "ant", "composer", "tox", "nox",
  "pdm", "hatch", "pixi", "rye", "invoke", "inv", "fab", "scons", "sbt", "lein", "mix", "dotnet",
  "nix-shell", "bazel", "bazelisk", "treefmt", "pre-commit",
]);

// Formatters and linters that load code from the folder they start in as
// their configuration or its plugins: prettier, eslint, stylelint, remark
// and markdownlint-cli2 JavaScript (eslint_d and prettierd the project's
// own eslint and prettier), rubocop the Ruby its configuration requires,
// php-cs-fixer its PHP configuration, luacheck its Lua one, pylint its
// init-hook, sqlfluff its templater's Python library, dprint the plugin
// programs its configuration names.
const CONFIG_LOADERS = new Set([
  "prettier", "prettierd", "eslint", "eslint_d", "stylelint", "remark", "markdownlint-cli2",
  "rubocop", "php-cs-fixer", "luacheck", "pylint", "sqlfluff", "dprint",
]);

// rustup's proxies, which run the toolchain that a rust-toolchain file at
// the top of the work tree names, or in a folder above it (the main work
// tree's, above a linked one inside it): a path there may lead into the
// project. R reads its profile (code), its environment (where its
// libraries are) and its saved workspace (functions such as .First) from
// the top alone. asdf and mise, and their shims (SHIM_OWNERS), run the
// version of a tool that a file of theirs there or above names, which may
// be a path into the project (`path:./bin`, `ref:`), also from the version
// files of their plugins (.nvmrc...) and mise's other configuration
// (miseConfigAt).
const VERSION_FILES =
  ".tool-versions .mise.toml mise.toml .mise/config.toml .config/mise.toml .config/mise/config.toml " +
  "mise/config.toml .mise.local.toml mise.local.toml .mise/config.local.toml .config/mise.local.toml " +
  ".config/mise/config.local.toml mise/config.local.toml .node-version .nvmrc .python-version .ruby-version " +
  ".java-version";
/** @type {[string, string, boolean, boolean][]} */
const TOP_FILE_READERS = [
  ["rustc rustdoc rustfmt cargo-fmt cargo-clippy clippy-driver cargo-miri rust-analyzer rls rust-gdb rust-gdbgui rust-lldb",
    "rust-toolchain rust-toolchain.toml", true, false],
  ["R Rscript", ".Rprofile .Renviron .RData", false, false],
  ["asdf mise", VERSION_FILES, true, true],
];

// The folders whose every .toml file mise reads.
const MISE_CONF_FOLDERS = ".config/mise/conf.d .mise/conf.d mise/conf.d";
// mise's files for each environment that MISE_ENV names (apart by commas),
// `@` standing for its name.
const MISE_ENVIRONMENT_FILES =
  "mise.@.toml .mise.@.toml mise.@.local.toml .mise.@.local.toml .config/mise/config.@.toml " +
  ".config/mise/config.@.local.toml .config/mise.@.toml .config/mise.@.local.toml mise/config.@.toml " +
  "mise/config.@.local.toml .mise/config.@.toml .mise/config.@.local.toml";

// The data folders whose `shims` folder holds asdf's or mise's shims:
// ~/.asdf, and asdf's and mise's under $XDG_DATA_HOME, by their names, and
// those that variables name, whatever their names.
const SHIM_OWNERS = ".asdf asdf mise";
// The variables that name them, and mise's environments.
const SHIM_VARIABLES = "ASDF_DATA_DIR MISE_DATA_DIR MISE_ENV";
// As many links as the kernel follows in one path.
const MAX_LINKS = 40;

/**
 * The data folders and mise's environments (MISE_ENV) that asdf and mise
 * may be run with: ours, and those the filter's command assigns anywhere in
 * it (`MISE_ENV=ci mise exec ...`).
 * @typedef {{ dataFolders: string[], environments: string[] }} ShimVariables
 * @param {string} command @returns {ShimVariables}
 */
function shimVariables(command) {
  /** @type {ShimVariables} */
  const variables = { dataFolders: [], environments: [] };
  const add = (/** @type {string} */ name, /** @type {string} */ value) => {
    if (name === "MISE_ENV") variables.environments.push(...value.split(",").filter(Boolean));
    else if (value) variables.dataFolders.push(value);
  };
  for (const name of SHIM_VARIABLES.split(" ")) add(name, process.env[name] ?? "");
  for (const keepQuoted of [true, false]) {
    for (const word of wordsApart(command, keepQuoted, " \t\n;&|()<>")) {
      const equals = word.indexOf("=");
      if (equals >= 0 && listed(SHIM_VARIABLES, word.slice(0, equals))) add(word.slice(0, equals), word.slice(equals + 1));
    }
  }
  return variables;
}

/** Whether `folder` holds a file of mise's configuration beyond VERSION_FILES: a .toml file in a folder of MISE_CONF_FOLDERS, or one for an environment of `environments`. @param {string} folder @param {string[]} environments */
function miseConfigAt(folder, environments) {
  for (const conf of MISE_CONF_FOLDERS.split(" ")) {
    try {
      if (readdirSync(path.join(folder, conf)).some((name) => name.endsWith(".toml"))) return true;
    } catch {
      // No such folder: the next.
    }
  }
  return environments.some((environment) =>
    MISE_ENVIRONMENT_FILES.split(" ").some((file) => entryAt(path.join(folder, file.replace("@", () => environment)))));
}

/** Whether the program `base` reads a file that the top of the work tree holds, or a folder above it (TOP_FILE_READERS), or mise's other configuration where mise reads it. @param {string} base @param {string} top @param {ShimVariables} variables */
function readsTopFiles(base, top, variables) {
  return TOP_FILE_READERS.some(([programs, files, above, mise]) => {
    if (!listed(programs, base)) return false;
    for (let folder = top; ; folder = path.dirname(folder)) {
      if (files.split(" ").some((file) => entryAt(path.join(folder, file)))) return true;
      if (mise && miseConfigAt(folder, variables.environments)) return true;
      if (!above || folder === path.dirname(folder)) return false;
    }
  });
}

/** The names of the folders on a path, without the root's. @param {string} p */
const folderNames = (p) => path.normalize(p).split("/").filter((name) => name && name !== ".");

/** The paths that `program` leads through: itself and, where it is a link, each link's target in turn, each also with the links of its folder resolved. @param {string} program */
function linkSteps(program) {
  /** @type {string[]} */
  const steps = [];
  for (let hop = 0; hop <= MAX_LINKS; hop++) {
    steps.push(program);
    const slash = program.lastIndexOf("/");
    if (slash < 0) break;
    let folder;
    let target;
    try {
      folder = realpathSync(slash === 0 ? "/" : program.slice(0, slash));
    } catch {
      break;
    }
    program = (folder === "/" ? "" : folder) + "/" + program.slice(slash + 1);
    steps.push(program);
    try {
      target = readlinkSync(program);
    } catch {
      break;
    }
    program = path.normalize(target.startsWith("/") ? target : folder + "/" + target);
  }
  return steps;
}

/** Whether `program`, a path, stands in a shims folder of asdf's or mise's, by its name or in one of `dataFolders`. @param {string} program @param {string[]} dataFolders */
function inShimsFolder(program, dataFolders) {
  const names = folderNames(program.slice(0, program.lastIndexOf("/")));
  if (names.length < 2 || names[names.length - 1] !== "shims") return false;
  if (listed(SHIM_OWNERS, names[names.length - 2])) return true;
  const same = (/** @type {string[]} */ other) => other.length === names.length && other.every((name, i) => name === names[i]);
  return dataFolders.some((folder) => {
    if (!folder.startsWith("/")) return false;
    if (same(folderNames(folder + "/shims"))) return true;
    try {
      return same(folderNames(realpathSync(folder) + "/shims"));
    } catch {
      return false;
    }
  });
}

/** Whether `program`, a path, is a shim of asdf or mise whose tool a version file at the top of the work tree or above picks (mise reads all those asdf does): one in their shims folder, or a link that leads into one, or to mise itself, which runs as the shim of the name it is run by. @param {string} program @param {string} top @param {ShimVariables} variables */
function shimPicksFromTop(program, top, variables) {
  const shim = linkSteps(program).some((step) => inShimsFolder(step, variables.dataFolders) || step.slice(step.lastIndexOf("/") + 1) === "mise");
  return shim && readsTopFiles("mise", top, variables);
}

// Programs that run the program named after them (xargs with the words it
// reads as arguments), past its options, assignments and numbers
// (`nice -n 5`, `timeout 10`), and the shell's words that a command follows.
const RUNNERS = new Set([
  "env", "exec", "command", "builtin", "eval", "nice", "nohup", "time", "timeout", "stdbuf",
  "setsid", "ionice", "taskset", "busybox", "xargs", "!", "if", "elif", "then", "else",
  "while", "until", "do", "prlimit", "setpriv", "chrt", "flock", "chroot", "unshare", "nsenter",
  "fakeroot", "sudo", "doas", "strace", "ltrace", "valgrind", "numactl", "systemd-run", "watch", "coproc",
  "setarch", "parallel",
]);

// Runners that take a word before the program they run, whatever it looks
// like: a lock file (flock's `9` too, a file of that name, where a program
// follows), a root folder, a mask of processors (taskset's, but with -c),
// an architecture (setarch's, where no option comes first).
const RUNNERS_WITH_OPERAND = new Set(["flock", "chroot", "taskset", "setarch"]);

// Runners that start a shell where no program follows, which reads its
// commands from the standard input, the file being filtered (GNU parallel
// runs each line it reads there as a command).
const SHELL_RUNNERS = "unshare nsenter fakeroot chroot setarch parallel";

// setarch's other names, which take no architecture before the program.
const ARCH_ALIASES =
  "linux32 linux64 uname26 i386 i486 i586 i686 athlon x86_64 ppc ppc32 ppc64 sparc sparc32 sparc32bash sparc64 " +
  "mips mips32 mips64 s390 s390x ia64 parisc parisc32 parisc64";

// Runners that give the words after them, joined, to a shell.
const JOINING_RUNNERS = "eval watch parallel";

// Editors that read their commands from the standard input, the file being
// filtered, whatever their words; a command may run a program (ed's `!`,
// vim's `:!`) or write a file of the work tree.
const COMMAND_READERS = "ed red ex vi vim nvim view";

// The options of find after which a program it runs stands.
const FIND_RUNS = ["-exec", "-execdir", "-ok", "-okdir"];

// Shells and interpreters: the first word past their options is a script
// they run (with -c, a command); with none, they read their program from
// the standard input, which holds the file being filtered.
const INTERPRETERS = new Set([
  ".", "source", "sh", "bash", "dash", "zsh", "ksh", "mksh", "fish", "ash", "yash", "posh", "csh", "tcsh",
  "python", "pypy", "node", "perl", "ruby", "php", "lua", "luajit", "tclsh", "awk", "gawk", "mawk", "sed",
  "m4", "dc", "R", "Rscript", "julia", "expect",
]);

// m4 runs every file it is given as its program, the standard input (`-`)
// too, not only the first.
const ALL_FILES_RUN = "m4";

// Options with which an interpreter runs code that may load a module from
// the folder it starts in, the work tree's top: Python puts that folder
// first on its module search path for inline code and modules (-c, -m),
// node resolves bare names from its node_modules for inline code and what
// it loads first, perl and ruby search a relative include folder (-I) from
// there, ruby a library required by a path from there (-r./lib), and lua
// looks there first for the modules of its inline code and preloads. Any of
// these counts, whatever the code or module it names; an include folder
// only where it is relative, a ruby library only by such a path (from its
// load path, it is not the project's).
const LOADS_FROM_START = new Map([
  ["python", ["-c", "-m"]],
  ["pypy", ["-c", "-m"]],
  ["node", ["-e", "-p", "-r", "--eval", "--print", "--require", "--import", "--loader", "--experimental-loader"]],
  ["perl", ["-I"]],
  ["ruby", ["-I", "-r"]],
  // Its module path begins with ./?.lua.
  ["lua", ["-e", "-l"]],
  ["luajit", ["-e", "-l"]],
]);

// Shells, which read their commands from the standard input with -s, and
// take options after "+" (`sh +x`; csh and tcsh take such a word for a
// script's name, which the look at every word of the command covers).
const SHELLS = "sh bash dash zsh ksh mksh ash yash posh csh tcsh";

// Options whose value is the word after them (`env -u NAME`, `python3 -W
// ignore`), for the programs named first: that word is neither the program
// run nor a script.
/** @type {[string, string][]} */
const VALUE_OPTIONS = [
  ["env", "-u -C --unset --chdir"],
  ["exec", "-a"],
  ["timeout", "-s -k --signal --kill-after"],
  ["time", "-f -o --format --output"],
  ["nice", "-n --adjustment"],
  ["ionice", "-c -n -p -P -u --class --classdata"],
  ["stdbuf", "-i -o -e"],
  ["taskset", "-c --cpu-list"],
  ["flock", "-w -E --wait --timeout --conflict-exit-code"],
  ["chroot", "--userspec --groups"],
  ["unshare", "-R -w --root --wd --propagation --setgroups --map-user --map-group --map-users --map-groups"],
  ["fakeroot", "-l -s -i --lib --faked"],
  ["watch", "-n -q --interval --equexit"],
  ["systemd-run", "-u -p -E -H -M --unit --property --description --slice --service-type --uid --gid --nice " +
    "--working-directory --setenv --host --machine --on-active --on-boot --on-startup --on-unit-active " +
    "--on-unit-inactive --on-calendar --path-property --socket-property --timer-property"],
  ["xargs", "-a -d -E -I -L -n -P -s --arg-file --delimiter --max-args --max-procs"],
  ["sudo", "-u -g -C -D -h -p -r -t -U -T"],
  ["doas", "-u -C"],
  ["strace ltrace", "-o -e -p -s -u -E -P -I -b -a -X"],
  [SHELLS, "-o +o -O +O --rcfile --init-file"],
  ["python pypy", "-W -X"],
  ["perl", "-I"],
  ["ruby", "-I -C -E -r"],
  ["node", "-r --require --import --loader --experimental-loader -C --conditions"],
  ["awk gawk mawk", "-v -F"],
  ["sed", "-l"],
  ["php", "-c -d"],
  ["m4", "-D -U -I -l -o -t -F -R --define --undefine --include --error-output --trace --freeze-state"],
  ["julia", "-t -p -J -C -L --threads --procs --sysimage --cpu-target --machine-file --load"],
  ["parallel", "-a -d -E -I -j -L -n -N -P -S -s -C --arg-file --colsep --delimiter --jobs --max-args --max-replace-args " +
    "--max-lines --max-chars --joblog --results --tmpdir --timeout --sshlogin --workdir --wd --env --delay " +
    "--retries --halt --tagstring --block --profile"],
];

// Variables through which an interpreter takes options.
const OPTION_VARIABLES = new Map([["NODE_OPTIONS", "node"], ["RUBYOPT", "ruby"], ["PERL5OPT", "perl"]]);

/** Whether `word` is among the blank-separated words of `list`. @param {string} list @param {string} word */
const listed = (list, word) => list.split(" ").includes(word);

/** Whether the option `word` of the program `name` takes the next word as its value. @param {string} name @param {string} word */
const takesValue = (name, word) => VALUE_OPTIONS.some(([names, options]) => listed(names, name) && listed(options, word));

/**
 * Whether the option `word` of the program `name` takes the next word as its
 * value, also as the last of single-letter options given together (`bash -eo
 * pipefail`, `sudo -iu nobody`); an earlier letter that takes a value takes
 * the rest of the word (`awk -Fv`).
 * @param {string} name @param {string} word
 */
function valueFollows(name, word) {
  if (takesValue(name, word)) return true;
  if (!flagsOnly(word) || word.startsWith("--")) return false;
  for (let k = 1; k < word.length; ++k) {
    if (takesValue(name, "-" + word[k])) return k + 1 === word.length;
  }
  return false;
}

/** The command that env's -S, given in the same word, splits and runs (`env -S'sh %f'`, `--split-string=...`). @param {string} word */
function splitString(word) {
  const long = "--split-string=";
  if (word.startsWith(long)) return word.slice(long.length);
  if (word.startsWith("-S") && word.length > 2) return word.slice(2);
  return null;
}

/** A word of single-letter options alone, such as `-e` or `-uc`. @param {string} word */
const flagsOnly = (word) => /^-[-A-Za-z]*$/.test(word);

/**
 * Whether the option `word` tells the interpreter `name` to read its
 * program from the standard input, whatever words follow: `-`, or a
 * shell's -s where no -c gives the command.
 * @param {string} name @param {string} word
 */
function readsStandardInput(name, word) {
  if (word === "-") return true;
  return listed(SHELLS, name) && flagsOnly(word) && !word.startsWith("--") && word.includes("s") && !word.includes("c");
}

/**
 * Whether `word`, an option of the interpreter `name`, may load code from
 * the folder it starts in; `next` is the word after it, which may hold the
 * option's value. A short option counts with its value attached (`-I.`) or
 * last among flags (`-uc`).
 * @param {string} name @param {string} word @param {string} next
 */
function loadsFromStart(name, word, next) {
  for (const option of LOADS_FROM_START.get(name) ?? []) {
    const long = option.startsWith("--");
    const attached = !long && word.startsWith(option);
    const given = long
      ? word === option || word.startsWith(option + "=")
      : attached || (flagsOnly(word) && !word.startsWith("--") && word.endsWith(option[1]));
    if (!given) continue;
    const value = attached && word.length > option.length ? word.slice(option.length) : next;
    if (option === "-I") {
      if (!value.startsWith("/")) return true;
    } else if (option === "-r" && name === "ruby") {
      if (value.startsWith("./") || value.startsWith("../")) return true;
    } else {
      return true;
    }
  }
  return false;
}

/** Whether `word` assigns an interpreter options that load code from the folder it starts in (NODE_OPTIONS='-r pkg'). @param {string} word */
function optionsLoadFromStart(word) {
  const equals = word.indexOf("=");
  const interpreter = OPTION_VARIABLES.get(equals < 0 ? word : word.slice(0, equals));
  if (interpreter === undefined) return false;
  return simpleCommands(word.slice(equals + 1)).some((options) =>
    options.some((option, i) => loadsFromStart(interpreter, option, options[i + 1] ?? "")));
}

/**
 * Whether `word` assigns a variable naming what a shell or lua runs before
 * anything else: bash's BASH_ENV a file, read from the folder it starts in
 * unless absolute; lua's LUA_INIT a file after "@" or else code, which
 * looks there first for the modules it loads (as with lua -e).
 * @param {string} word
 */
function startupFromStart(word) {
  const equals = word.indexOf("=");
  if (equals < 0) return false;
  const name = word.slice(0, equals);
  const value = word.slice(equals + 1);
  if (name === "BASH_ENV") return value !== "" && !value.startsWith("/") && !value.startsWith("~");
  return /^LUA_INIT(_[0-9]+_[0-9]+)?$/.test(name) && value !== "" && !value.startsWith("@/");
}

// gdb's options, long ones taken after one dash or two: a file of commands
// (read from the folder it starts in unless absolute), a command, the
// batch mode, without which it reads commands from the standard input, the
// file being filtered.
const GDB_SCRIPTS = "-x -ix -command -init-command";
const GDB_COMMANDS = "-ex -iex -eval-command -init-eval-command";
const GDB_BATCH = "-batch -batch-silent";

/**
 * Whether gdb, given `words`, runs commands of the project, or may run the
 * file being filtered as the program it debugs (named first after --args,
 * where the words after that are the program's).
 * @param {string[]} words
 */
function gdbLoadsProjectCode(words) {
  let batch = false;
  for (let i = 0; i < words.length; ++i) {
    if (words[i] === "--args") return words[i + 1] === "%f" || !batch;
    if (words[i] === "%f") return true;
    const word = words[i].startsWith("--") ? words[i].slice(1) : words[i];
    const equals = word.indexOf("=");
    const option = equals < 0 ? word : word.slice(0, equals);
    const value = equals < 0 ? words[i + 1] ?? "" : word.slice(equals + 1);
    batch ||= listed(GDB_BATCH, option);
    if (listed(GDB_SCRIPTS, option) && !value.startsWith("/") && !value.startsWith("~")) return true;
    if (listed(GDB_COMMANDS, option) && loadsProjectCode(value)) return true;
  }
  return !batch;
}

/** Whether `word`, an option of taskset, gives its processors as a list, where no mask stands. @param {string} word */
const cpuList = (word) => word === "--cpu-list" || word.startsWith("--cpu-list=") || (flagsOnly(word) && !word.startsWith("--") && word.includes("c"));

/** Whether `word`, an option of watch, has it run its command itself, not through `sh -c`. @param {string} word */
const watchExecs = (word) => word === "--exec" || (flagsOnly(word) && !word.startsWith("--") && word.includes("x"));

/** A program's name as the sets above hold it: no folder, no version (python3.11 is python), node under the name Debian gives it. @param {string} word */
function programName(word) {
  const name = word.slice(word.lastIndexOf("/") + 1);
  // Names whose digits are no version.
  if (name === "m4" || listed(ARCH_ALIASES, name)) return name;
  let end = name.length;
  while (end > 1 && /[0-9.]/.test(name[end - 1])) --end;
  const bare = name.slice(0, end);
  return bare === "nodejs" ? "node" : bare;
}

/** NAME=value, as before a program or among env's arguments. @param {string} word */
const assignment = (word) => /^[A-Za-z_][A-Za-z0-9_]*=/.test(word);

// su's and runuser's options that take a value: the command for the shell
// (-c), the shell (-s), runuser's user whose program follows (-u).
const SU_VALUES = "-c -s -g -G -w -u --command --session-command --shell --group --supp-group --whitelist-environment --user";

/**
 * Whether su or runuser, given `words`, runs code of the project: the shell
 * with the command -c gives, or with the words after the user, which with
 * neither reads its commands from the standard input; runuser's -u runs the
 * words after the user's name itself. Options may follow the user.
 * @param {string[]} words
 */
function suLoadsProjectCode(words) {
  const shell = ["sh"];
  /** @type {string[]} */
  const operands = [];
  /** @type {string | null} */
  let command = null;
  let direct = false;
  for (let i = 0; i < words.length; ++i) {
    let word = words[i];
    let value = "";
    if (word === "--") {
      operands.push(...words.slice(i + 1));
      break;
    }
    if (!word.startsWith("-") || word === "-") {
      if (word !== "-") operands.push(word);
      continue;
    }
    const equals = word.indexOf("=");
    if (word.startsWith("--") && equals >= 0) {
      value = word.slice(equals + 1);
      word = word.slice(0, equals);
    } else if (!word.startsWith("--") && word.length > 2 && listed(SU_VALUES, word.slice(0, 2))) {
      value = word.slice(2);
      word = word.slice(0, 2);
    } else if (listed(SU_VALUES, word) && i + 1 < words.length) {
      value = words[++i];
    }
    if (word === "-c" || word === "--command" || word === "--session-command") command = value;
    if (word === "-s" || word === "--shell") shell[0] = value;
    direct ||= word === "-u" || word === "--user";
  }
  if (direct) return operands.length === 0 || commandLoadsProjectCode(operands);
  if (command !== null) return commandLoadsProjectCode([...shell, "-c", command]);
  return operands.length <= 1 || commandLoadsProjectCode([...shell, ...operands.slice(1)]);
}

// sqlite3's options that take a value, two words for -lookaside and
// -pagecache; each may be written with two dashes.
const SQLITE_VALUES = "-cmd -init -separator -newline -nullvalue -escape -vfs -maxsize -mmap -heap";
const SQLITE_PAIRS = "-lookaside -pagecache";

/**
 * Whether sqlite3, given `words`, reads its commands from the standard
 * input, where a dot-command (.shell, .system) runs a program: where no SQL
 * follows the database's name, unless safe mode forbids such commands.
 * @param {string[]} words
 */
function sqliteReadsCommands(words) {
  let operands = 0;
  for (let i = 0; i < words.length; ++i) {
    const word = words[i].startsWith("--") ? words[i].slice(1) : words[i];
    if (word === "-safe") return false;
    if (!word.startsWith("-")) ++operands;
    if (listed(SQLITE_VALUES, word)) i += 1;
    if (listed(SQLITE_PAIRS, word)) i += 2;
  }
  return operands < 2;
}

/**
 * Whether R, given `words`, reads its program from the standard input, the
 * file being filtered: it ignores a word that is no option (a script's name
 * too), and takes its program only from a file (-f, --file=; `-` is the
 * standard input) or from -e. Past --args, the words are the program's.
 * @param {string[]} words
 */
function rReadsStandardInput(words) {
  for (let i = 0; i < words.length; ++i) {
    const word = words[i];
    if (word === "--args") break;
    if (word === "-e") return false;
    if (word === "-f" && i + 1 < words.length) return words[i + 1] === "-" || words[i + 1] === "%f";
    if (word.startsWith("--file=")) return word === "--file=-" || word === "--file=%f";
    // The debugger's and the interface's names.
    if (word === "-d" || word === "-g") ++i;
  }
  return true;
}

/** The answer for a program whose words follow a rule of their own; null for the others. @param {string} name @param {string[]} rest */
function ownRule(name, rest) {
  if (name === "R") return rReadsStandardInput(rest);
  if (name === "gdb") return gdbLoadsProjectCode(rest);
  if (name === "su" || name === "runuser") return suLoadsProjectCode(rest);
  if (name === "sqlite") return sqliteReadsCommands(rest);
  if (listed(COMMAND_READERS, name)) return true;
  return null;
}

/** Whether `word`, an option of sudo or doas, starts a shell, which reads its commands from the standard input where no program follows. @param {string} name @param {string} word */
function shellOption(name, word) {
  if (name === "sudo" && (word === "--shell" || word === "--login")) return true;
  if (name !== "sudo" && name !== "doas") return false;
  return flagsOnly(word) && !word.startsWith("--") && (name === "sudo" ? /[si]/ : /s/).test(word);
}

/**
 * Whether `word`, an option of the program `name`, holds its code, as perl's
 * `-pes/a/b/` or sed's `--expression=s/a/b/` do; other programs' long options
 * with a value (`--startup-file=no`) set something.
 * @param {string} name @param {string} word
 */
const holdsInlineCode = (name, word) => !flagsOnly(word) && (!word.startsWith("--") || listed("sed awk gawk mawk php", name));

/**
 * Whether one simple command runs the file being filtered: `%f`, where git
 * puts the file's quoted name, standing where a program or an interpreter's
 * script does, or an interpreter with no script, which reads the file from
 * its standard input. Elsewhere, `%f` is an argument (`git-lfs clean -- %f`).
 * An interpreter given an option that loads code from the folder it starts
 * in (LOADS_FROM_START) counts too, and so do what find runs, gdb, and a
 * runner that starts a shell (SHELL_RUNNERS) with no program after it.
 * @param {string[]} words
 */
function commandLoadsProjectCode(words) {
  let i = 0;
  while (i < words.length && assignment(words[i])) ++i;
  while (i < words.length) {
    const program = words[i];
    if (program === "%f") return true;
    // A command given to a shell as one word (`sh -c 'exec %f'`).
    if (/[ \t\n;&|()<>]/.test(program)) return loadsProjectCode(program);
    let name = programName(program);
    if (name === "find") return words.some((word, j) => j > i && FIND_RUNS.includes(word) && commandLoadsProjectCode(words.slice(j + 1)));
    const answer = ownRule(name, words.slice(i + 1));
    if (answer !== null) return answer;
    // setarch by another name, whose architecture is its name.
    const archAlias = listed(ARCH_ALIASES, name);
    if (archAlias) name = "setarch";
    const interpreter = INTERPRETERS.has(name);
    if (!interpreter && !RUNNERS.has(name)) return false;
    // Flags alone (`sh -e`) leave the program to the standard input; a
    // word such as perl's `-pes/a/b/` holds it.
    let holdsCode = false;
    // Isolated (-I, -P), python puts no folder it starts in on its module
    // search path, for inline code and modules alike.
    let isolated = false;
    let operand = !interpreter && !archAlias && RUNNERS_WITH_OPERAND.has(name);
    let throughShell = listed(JOINING_RUNNERS, name);
    let startsShell = false;
    for (++i; i < words.length; ++i) {
      const word = words[i];
      const runnersArgument = !interpreter && (assignment(word) || /^[0-9]/.test(word));
      const option = word.startsWith("-") || (word.startsWith("+") && listed(SHELLS, name));
      if (!option && operand) {
        operand = false;
        continue;
      }
      if (!option && !runnersArgument) break;
      operand &&= !(name === "taskset" && cpuList(word)) && name !== "setarch";
      throughShell &&= !(name === "watch" && watchExecs(word));
      isolated ||= name === "python" && flagsOnly(word) && /[IP]/.test(word.slice(1));
      if (interpreter && !isolated && loadsFromStart(name, word, words[i + 1] ?? "")) return true;
      if (interpreter && readsStandardInput(name, word)) return true;
      const split = name === "env" ? splitString(word) : null;
      if (split !== null && loadsProjectCode(split)) return true;
      holdsCode ||= holdsInlineCode(name, word);
      startsShell ||= shellOption(name, word);
      if (valueFollows(name, word) && i + 1 < words.length) ++i;
    }
    if (interpreter && i === words.length && !holdsCode) return true;
    if (i === words.length && (listed(SHELL_RUNNERS, name) || startsShell)) return true;
    if (listed(ALL_FILES_RUN, name) && words.slice(i).some((word) => word === "-" || word === "%f")) return true;
    // eval and watch join their words into one command for a shell.
    if (throughShell) return loadsProjectCode(words.slice(i).join(" "));
  }
  return false;
}

/**
 * Whether a filter command runs the file being filtered as a program or an
 * interpreter that loads code from the work tree (see
 * commandLoadsProjectCode), in any of its simple commands, or gives an
 * interpreter such options or a start-up file through its variable,
 * wherever it stands.
 * @param {string} command
 */
function loadsProjectCode(command) {
  return simpleCommands(command).some((words) =>
    commandLoadsProjectCode(words) || words.some((word) => optionsLoadFromStart(word) || startupFromStart(word)));
}

/**
 * A tool's name, also where node runs the script its package starts it by
 * (prettier.cjs, eslint.js, prettier 2's bin-prettier.js).
 * @param {string} base
 */
function toolName(base) {
  const script = /\.(js|cjs|mjs)$/.exec(base);
  if (!script) return base;
  const name = base.slice(0, script.index);
  return name.startsWith("bin-") ? name.slice(4) : name;
}

/**
 * Whether a word of a filter's command may name a program of the project
 * whose work tree is `top`: a relative path whose first step is there, a
 * path into it, a bare name the search path finds there or that names an
 * entry at its top (which a shell before it reads from there), a launcher
 * that runs what the folder it starts in holds or a tool that loads code
 * from there, or a program that reads a file at its top (a proxy the
 * toolchain it names, R its profile, a shim the version).
 * @param {string} word @param {string | null} top @param {ShimVariables} variables
 */
function projectWord(word, top, variables) {
  if (!word) return false;
  const base = word.slice(word.lastIndexOf("/") + 1);
  const tool = toolName(base);
  if (FOLDER_LAUNCHERS.has(tool) || CONFIG_LOADERS.has(tool)) return true;
  if (top && readsTopFiles(base, top, variables)) return true;
  if (word.startsWith("~/")) word = (process.env.HOME ?? "") + word.slice(1);
  if (top && word.startsWith("/") && shimPicksFromTop(word, top, variables)) return true;
  if (!word.includes("/")) {
    if (!top) return false;
    const found = foundOnPath(word, top);
    return (found !== null && (landsIn(found, top) || shimPicksFromTop(found, top, variables))) || entryAt(path.join(top, word));
  }
  if (!word.startsWith("/")) {
    // A sed expression such as s/a/b/ names nothing there.
    if (!top) return true;
    const first = word.slice(0, word.indexOf("/"));
    return first === "." || first === ".." || entryAt(path.join(top, first));
  }
  return top !== null && landsIn(word, top);
}

/**
 * Whether a filter command of the user's own configuration may run a
 * program of the project at `top`, where git runs it through the shell. Any
 * word is looked at as a program: one may stand behind assignments or a
 * program that runs another (env, nice, sh -c). The file being filtered
 * run as a program, and code an interpreter loads from the work tree,
 * count too. The application's own git runner answers by the same rule
 * (tests/fixtures/git/users_filters.json holds the cases both answer).
 * @param {string} command @param {string | null} top
 */
export function runsProjectProgram(command, top) {
  if (cannotTell(command) || relativeSearchPath(command) || loadsProjectCode(command)) return true;
  const variables = shimVariables(command);
  return [true, false].some((keepQuoted) => commandWords(command, keepQuoted).some((word) => projectWord(word, top, variables)));
}

/** Whether a filter command runs git's `tool` (git-lfs, git-annex), as git-<tool> or `git <tool>`. @param {string} command @param {string} tool */
function runsGitTool(command, tool) {
  return [true, false].some((keepQuoted) => commandWords(command, keepQuoted).some((word, i, words) => {
    const base = word.slice(word.lastIndexOf("/") + 1);
    return base === "git-" + tool || (base === "git" && words[i + 1] === tool);
  }));
}

/** @param {string} scope */
const repositoryScope = (scope) => scope === "local" || scope === "worktree";

// Tools that run, on a file they clean, commands that the configuration
// names, the repository's own included, and the keys that name them:
// git-lfs its extensions (lfs.extension.<name>.clean), git-annex what it
// runs on the content it takes in (annex.freezecontent-command...), a hook
// special remote's commands (annex.<type>-hook, annex.<type>-store-hook...)
// and a remote's (remote.<name>.annex-cost-command...).
/** @type {[string, (key: string) => boolean][]} */
const CONFIGURED_COMMANDS = [
  ["lfs", (key) => key.startsWith("lfs.extension.")],
  ["annex", (key) => {
    const setting = key.slice(key.lastIndexOf(".") + 1);
    if (key.startsWith("annex.")) return setting.endsWith("-command") || setting.endsWith("-hook");
    return key.startsWith("remote.") && setting.startsWith("annex-") && setting.endsWith("-command");
  }],
];

/**
 * Filter driver names in a `config -z --show-scope --get-regexp` listing:
 * every one the repository defines, and one defined elsewhere (the user's
 * own) where its command may run a program of the project at `top`, or runs
 * a tool that runs a command the repository's configuration names.
 * @param {string} listing @param {string | null} top
 */
export function driversIn(listing, top) {
  // A set: a configuration may declare any number of drivers, each with
  // several keys.
  /** @type {Set<string>} */
  const names = new Set();
  const tokens = listing.split("\0");
  const tools = CONFIGURED_COMMANDS.filter(([, namesCommand]) => tokens.some((token, i) =>
    i % 2 === 0 && i + 1 < tokens.length && repositoryScope(token) && namesCommand(tokens[i + 1].split("\n")[0]))).map(([tool]) => tool);
  for (let i = 0; i + 1 < tokens.length; i += 2) {
    const lineFeed = tokens[i + 1].indexOf("\n");
    const key = lineFeed < 0 ? tokens[i + 1] : tokens[i + 1].slice(0, lineFeed);
    const lastDot = key.lastIndexOf(".");
    if (!key.startsWith("filter.") || lastDot < "filter.".length) continue;
    if (!repositoryScope(tokens[i])) {
      const value = lineFeed < 0 ? "" : tokens[i + 1].slice(lineFeed + 1);
      if (!["clean", "smudge", "process"].includes(key.slice(lastDot + 1))) continue;
      if (!runsProjectProgram(value, top) && !tools.some((tool) => runsGitTool(value, tool))) continue;
    }
    const name = key.slice("filter.".length, lastDot);
    names.add(name);
  }
  return [...names];
}

/** The drivers one configuration defines; null when its listing was too large to trust. @param {string[]} head @param {string} cwd @param {string | null} top */
function driversListed(head, cwd, top) {
  // With the commands that git-lfs and git-annex run (CONFIGURED_COMMANDS).
  const run = runGit([...head, "config", "-z", "--show-scope", "--get-regexp", "^(filter\\.|lfs\\.extension\\.|annex\\.|remote\\..*\\.annex-)"], cwd, gitEnvironment(readOnlyConfig([])));
  if (run.tooLarge) return null;
  return run.out === null ? [] : driversIn(run.out, top);
}

/**
 * The submodules' git folders, each once however many ways lead to it, with
 * the top of the work tree where known, from where git runs the filters of
 * its files; `add` answers "past" beyond the limit.
 */
class SubmoduleDirs {
  constructor() {
    /** @type {Set<string>} */
    this.keys = new Set();
    /** @type {{ gitDir: string, top: string | null }[]} */
    this.dirs = [];
  }

  /** @param {string} gitDir @returns {"new" | "seen" | "past"} */
  add(gitDir) {
    let key = path.resolve(gitDir);
    try {
      key = realpathSync(key);
    } catch {
      // Not there (yet): its own name stands for it.
    }
    if (this.keys.has(key)) return "seen";
    if (this.dirs.length >= MAX_SUBMODULES) return "past";
    this.keys.add(key);
    this.dirs.push({ gitDir, top: null });
    return "new";
  }
}

/**
 * The git folders below `modules` (a git folder's own): one holding HEAD and
 * config is a submodule's, whose `modules` holds its own submodules'; a
 * submodule's name may hold "/", so any other folder is walked into. Links
 * are not followed. False past the limits.
 * @param {string} modules @param {number} depth @param {SubmoduleDirs} found
 */
function collectModuleDirs(modules, depth, found) {
  /** @type {import("node:fs").Dirent[]} */
  let entries;
  try {
    if (!lstatSync(modules).isDirectory()) return true;
    entries = readdirSync(modules, { withFileTypes: true });
  } catch {
    return true;
  }
  if (depth > MAX_MODULE_DEPTH) return false;
  for (const e of entries) {
    if (!e.isDirectory()) continue;
    const folder = path.join(modules, e.name);
    if (existsSync(path.join(folder, "HEAD")) && existsSync(path.join(folder, "config"))) {
      if (found.add(folder) === "past" || !collectModuleDirs(path.join(folder, "modules"), depth + 1, found)) return false;
    } else if (!collectModuleDirs(folder, depth + 1, found)) {
      return false;
    }
  }
  return true;
}

/** The gitlinks' paths in a `ls-files -s -z` listing, each once. @param {string} listing */
function gitlinksIn(listing) {
  /** @type {string[]} */
  const paths = [];
  for (const entry of listing.split("\0")) {
    const tab = entry.indexOf("\t");
    if (tab < 0 || !entry.startsWith("160000 ")) continue;
    // An unmerged submodule is listed once per stage.
    const rel = entry.slice(tab + 1);
    if (paths[paths.length - 1] !== rel) paths.push(rel);
  }
  return paths;
}

/**
 * The git folder a submodule's work tree holds, as git finds it: a `.git`
 * folder, or the folder a `.git` file names ("gitdir: <path>", relative to
 * the work tree). Undefined when there is none (git does not go in); null
 * when it cannot be read, as git could not.
 * @param {string} workTree @returns {string | null | undefined}
 */
function submoduleGitDir(workTree) {
  const dotGit = path.join(workTree, ".git");
  try {
    // git follows a link here, so this look does too.
    if (statSync(dotGit).isDirectory()) return dotGit;
    const text = readBoundedText(dotGit, 4096).replace(/[\r\n]+$/, "");
    if (!text.startsWith("gitdir: ") || text.length === "gitdir: ".length || text.includes("\0")) return null;
    return path.resolve(workTree, text.slice("gitdir: ".length));
  } catch (error) {
    const code = /** @type {NodeJS.ErrnoException} */ (error)?.code;
    return code === "ENOENT" || code === "ENOTDIR" ? undefined : null;
  }
}

/**
 * Every checked-out submodule under the work tree `top` (whose git folder
 * is `gitDir`), and theirs in turn, whatever the layout: a `.git` folder in
 * the submodule's work tree, as an unpacked archive carries it, or a `.git`
 * file naming a folder elsewhere. False when it cannot all be read.
 * @param {string} top @param {string} gitDir @param {number} depth @param {SubmoduleDirs} found
 */
function walkGitlinks(top, gitDir, depth, found) {
  if (depth > MAX_MODULE_DEPTH) return false;
  const plain = gitEnvironment(readOnlyConfig([]));
  const listing = runGit(["--git-dir", gitDir, "ls-files", "-s", "-z"], top, plain).out;
  if (listing === null) return false;
  for (const rel of gitlinksIn(listing)) {
    const workTree = path.join(top, rel);
    const sub = submoduleGitDir(workTree);
    if (sub === null) return false;
    if (sub === undefined) continue;
    const added = found.add(sub);
    if (added === "past") return false;
    // A folder without HEAD is no repository to git, which does not go in.
    if (added === "seen" || !existsSync(path.join(sub, "HEAD"))) continue;
    // Its configuration may move its work tree (core.worktree); git reads
    // the nested gitlinks from there.
    const where = runGit(["--git-dir", sub, "rev-parse", "--path-format=absolute", "--show-toplevel"], workTree, plain).out;
    const subTop = where?.split("\n")[0];
    if (subTop) found.dirs[found.dirs.length - 1].top = subTop;
    if (subTop && !walkGitlinks(subTop, sub, depth + 1, found)) return false;
  }
  return true;
}

/**
 * The top of the work tree at `cwd` (null in a bare repository or outside
 * any) and the git folders of every submodule git may go into from there;
 * null dirs when they cannot all be read.
 * @param {string} cwd @returns {{ top: string | null, dirs: { gitDir: string, top: string | null }[] | null }}
 */
function submoduleGitDirs(cwd) {
  const found = new SubmoduleDirs();
  const plain = gitEnvironment(readOnlyConfig([]));
  const absolute = ["rev-parse", "--path-format=absolute"];
  // One run answers all three where there is a work tree; in a bare
  // repository, or a folder outside any, it fails and only the common git
  // folder is asked for.
  const where = runGit([...absolute, "--git-dir", "--git-common-dir", "--show-toplevel"], cwd, plain).out?.split("\n");
  const [gitDir, common, top] = where ?? [undefined, runGit([...absolute, "--git-common-dir"], cwd, plain).out?.split("\n")[0]];
  const known = top || null;
  if (gitDir && top && !walkGitlinks(top, gitDir, 0, found)) return { top: known, dirs: null };
  // Also those only the common git folder keeps.
  if (common && !collectModuleDirs(path.join(common, "modules"), 0, found)) return { top: known, dirs: null };
  return { top: known, dirs: found.dirs };
}

/**
 * Every driver of the repository in `cwd` and of its submodules, and those
 * of the user's own that may run a program of the project; null when a
 * listing was too large to trust or the submodules cannot all be read.
 * @param {string} cwd
 */
function allDrivers(cwd) {
  const { top, dirs: modules } = submoduleGitDirs(cwd);
  const drivers = modules && driversListed([], cwd, top);
  if (!drivers || !modules) return null;
  // git runs a submodule with its own configuration but passes ours on, so
  // its drivers are replaced by name like the repository's. Its filters run
  // from its own top, where a relative path or a toolchain file is its own;
  // one with no work tree of its own lies in ours.
  for (const { gitDir, top: subTop } of modules) {
    const more = driversListed(["--git-dir", gitDir], cwd, subTop ?? top);
    if (!more) return null;
    for (const name of more) if (!drivers.includes(name)) drivers.push(name);
  }
  return drivers;
}

/** @type {Map<string, NodeJS.ProcessEnv | null>} */
const readOnlyEnvironments = new Map();

/**
 * The environment of a run that may filter content in `cwd`, every driver
 * switched off; read once per folder. Null when the drivers cannot all be
 * read: the run then does not happen.
 * @param {string} cwd
 */
function readOnlyEnvironment(cwd) {
  let env = readOnlyEnvironments.get(cwd);
  if (env === undefined) {
    const drivers = allDrivers(cwd);
    env = drivers ? gitEnvironment(readOnlyConfig(drivers)) : null;
    readOnlyEnvironments.set(cwd, env);
  }
  return env;
}

/** The environment and arguments of one read-only run; null when it must not run. @param {string[]} args @param {string} cwd */
function prepared(args, cwd) {
  const env = mayFilter(args) ? readOnlyEnvironment(cwd) : gitEnvironment(readOnlyConfig([]));
  return env ? { argv: readOnlyArgs(args), env } : null;
}

/**
 * Runs git; any failure (no git, not a repository, a non-zero exit, the
 * deadline) is absent output.
 * @param {string[]} args
 * @param {string} cwd
 * @returns {string | null}
 */
export function git(args, cwd) {
  const run = prepared(args, cwd);
  return run ? runGit(run.argv, cwd, run.env).out : null;
}

/**
 * Runs git without blocking, so that the commands of several repositories
 * overlap; a failure is absent output, as with `git`.
 * @param {string[]} args
 * @param {string} cwd
 * @returns {Promise<string | null>}
 */
export function gitAsync(args, cwd) {
  const run = prepared(args, cwd);
  if (!run) return Promise.resolve(null);
  // `detached` makes git the leader of a new group; execFile honours it though its types omit it.
  const options = /** @type {import("node:child_process").ExecFileOptionsWithStringEncoding} */ ({
    env: run.env, encoding: "utf8", maxBuffer: GIT_OUTPUT_BYTES, timeout: GIT_DEADLINE_MS, killSignal: "SIGKILL",
    detached: true,
  });
  return new Promise((resolve) => {
    const child = execFile("git", inFolder(run.argv, cwd), options, (error, stdout) => {
      if (error) endGroup(child.pid);
      resolve(error ? null : stdout);
    });
    child.stdin?.end();
  });
}

/**
 * The folder of a repository a map recorded by its path under the root, or
 * null when that path, or a link on it, leads out of the root: a graph.json
 * that came with the project must not make git run, and read, elsewhere.
 * @param {string} root @param {unknown} rel
 */
export function recordedRepoFolder(root, rel) {
  if (typeof rel !== "string") return null;
  const folder = path.resolve(root, rel);
  try {
    const top = realpathSync(root);
    const real = realpathSync(folder);
    return real === top || real.startsWith(top + path.sep) ? folder : null;
  } catch {
    return null;
  }
}

/** An origin URL without the user information before "@". */
export function stripUserInfo(/** @type {string} */ url) {
  const scheme = /^([a-z][a-z0-9+.-]*:\/\/)[^@/]*@/i;
  if (scheme.test(url)) return url.replace(scheme, "$1");
  return url.replace(/^[^@/:]+@(?=[^@]*:)/, "");
}

// ---------------------------------------------------------------- map folder

export function mapFolderFor(/** @type {string} */ root) {
  return path.join(root, ".tarvo", "orvix");
}

/** A folder holds a map when one of the marker entries exists in it. */
export function holdsMap(/** @type {string} */ dir) {
  return MAP_MARKERS.some((m) => existsSync(path.join(dir, m)));
}

/** An existing, non-empty map folder that holds no map, or one that leads out of its project. */
export function mapFolderConflict(/** @type {string} */ dir) {
  if (mapFolderLeaves(dir)) return true;
  let st;
  try {
    st = lstatSync(dir);
  } catch {
    return false;
  }
  if (!st.isDirectory()) return true;
  if (holdsMap(dir)) return false;
  try {
    return readdirSync(dir).length > 0;
  } catch {
    return false;
  }
}

function isLink(/** @type {string} */ p) {
  try {
    return lstatSync(p).isSymbolicLink();
  } catch {
    return false;
  }
}

/**
 * True when a project's own map folder (`<root>/.tarvo/orvix`) is reached
 * through a link at `.tarvo` or at `orvix`: a cloned repository may carry
 * one, and writing through it would put the map, its cache and its
 * .gitignore outside the project. Without either link the folder lies in
 * the project. Another folder (`--out`) is the user's own choice.
 */
export function mapFolderLeaves(/** @type {string} */ dir) {
  const tarvo = path.dirname(dir);
  if (path.basename(dir) !== "orvix" || path.basename(tarvo) !== ".tarvo") return false;
  return isLink(tarvo) || isLink(dir);
}

/** Stops with OUTSIDE_TEXT when the map folder leads out of its project. */
export function refuseLeavingMapFolder(/** @type {string} */ dir) {
  if (mapFolderLeaves(dir)) fail(OUTSIDE_TEXT);
}

/**
 * Makes the map folder ready for writing: stops when it leads out of the
 * project or on a conflict, creates the folder, writes its .gitignore when
 * missing or different, and returns the tracked-files warning (or null).
 * @param {string} dir
 * @returns {string | null}
 */
export function prepareMapFolder(dir) {
  makeMapFolder(dir);
  return trackedWarning(dir);
}

/** prepareMapFolder without the warning. @param {string} dir */
export function makeMapFolder(dir) {
  refuseLeavingMapFolder(dir);
  if (mapFolderConflict(dir)) fail(CONFLICT_TEXT);
  makeFolder(dir);
  const ignore = path.join(dir, ".gitignore");
  let current = null;
  try {
    current = readBoundedText(ignore, GITIGNORE_TEXT.length, { follow: false });
  } catch {}
  if (current !== GITIGNORE_TEXT) writeFileAtomic(ignore, GITIGNORE_TEXT);
}

/**
 * trackedWarning for the map folder `dir` of `root`, its git run beside
 * other work. When no repository begins between the two, the folder is in
 * the root's repository (or in none, as the root is), so its files are
 * counted from the root, through the set-up that the root's own git runs
 * share; only a folder that holds some is asked again for the warning.
 * @param {string} root @param {string} dir
 * @returns {Promise<string | null>}
 */
export async function trackedWarningBeside(root, dir) {
  const rel = path.relative(root, dir);
  let at = root;
  for (const seg of rel.split(path.sep)) {
    at = path.join(at, seg);
    if (existsSync(path.join(at, ".git"))) return trackedWarning(dir);
  }
  const listed = await gitAsync(["ls-files", "-z", "--", toPosix(rel)], root);
  return listed && listed.split("\0").some(Boolean) ? trackedWarning(dir) : null;
}

/** The warning for files git tracked under the folder before it ignored itself. */
export function trackedWarning(/** @type {string} */ dir) {
  const listed = git(["ls-files", "-z", "--", "."], dir);
  if (!listed) return null;
  const n = listed.split("\0").filter(Boolean).length;
  if (n === 0) return null;
  // Only the line's end taken off: a folder's name may begin or end with a blank.
  const prefix = (git(["rev-parse", "--show-prefix"], dir) ?? "").replace(/\n$/, "").replace(/\/$/, "");
  const folder = prefix || ".";
  return (
    n + " file(s) in " + folder + "/ were committed to git before; they stay tracked until you run: git rm -r --cached " +
    shellWord(folder) + "  (this keeps the files on disk)"
  );
}

/**
 * A relative path as one shell word that no command reads as an option: led
 * by "./" when it begins with "-", quoted unless it holds only characters no
 * shell reads specially.
 * @param {string} text
 */
function shellWord(text) {
  const led = text.startsWith("-") ? "./" + text : text;
  return /^[A-Za-z0-9._\/-]+$/.test(led) ? led : "'" + led.replace(/'/g, "'\\''") + "'";
}

// ---------------------------------------------------------------- discovery

/**
 * @typedef {{ path: string, abs: string, name: string, head: string | null, branch: string | null,
 *   remote: string | null, files: number, worktreeOf?: string }} Repo
 * @typedef {{ path: string, reason: string }} Skipped
 * @typedef {{ path: string, repo: string | null }} Listed
 * @typedef {{ repos: Repo[], skipped: Skipped[], files: Listed[] }} Discovery
 */

function ignoredOutsideGit(/** @type {string} */ name) {
  if (ALWAYS_IGNORED.has(name) || OUTSIDE_GIT_IGNORED.has(name)) return true;
  return name.startsWith(".") && name !== ".github";
}

/** The main repository of a linked worktree, from its `.git` file, or null. */
function worktreeMain(/** @type {string} */ dir) {
  let text;
  try {
    // A gitfile names one path; a link, a folder or anything larger is not one.
    text = readBoundedText(path.join(dir, ".git"), 64 * 1024, { follow: false });
  } catch {
    return null;
  }
  const m = /^gitdir:\s*(.+?)\s*$/m.exec(text);
  if (!m) return null;
  const gitdir = toPosix(path.resolve(dir, m[1]));
  const at = gitdir.lastIndexOf("/.git/worktrees/");
  return at < 0 ? null : gitdir.slice(0, at);
}

/**
 * Walks the root depth-first (links not followed): repositories by their
 * `.git`, loose files outside them, and the folders skipped.
 */
function walk(/** @type {string} */ root, /** @type {number} */ depth) {
  /** @type {{ rel: string, abs: string }[]} */
  const repos = [];
  /** @type {Skipped[]} */
  const skipped = [];
  /** @type {string[]} */
  const loose = [];
  /** @param {string} abs @param {string} rel @param {number} level */
  const visit = (abs, rel, level) => {
    let entries;
    try {
      entries = readdirSync(abs, { withFileTypes: true });
    } catch {
      return;
    }
    if (entries.some((e) => e.name === ".git")) {
      repos.push({ rel, abs });
      return;
    }
    const files = entries.filter((e) => e.isFile());
    if (rel !== "" && files.length > DUMP_FILES) {
      skipped.push({ path: rel, reason: DUMP_REASON });
      return;
    }
    for (const f of files.map((e) => e.name).sort()) {
      if (loose.length < MAX_LOOSE) loose.push(rel ? rel + "/" + f : f);
    }
    if (level >= depth) return;
    for (const d of entries.filter((e) => e.isDirectory()).map((e) => e.name).sort()) {
      const childRel = rel ? rel + "/" + d : d;
      if (SILENT_SKIPS.has(d)) continue;
      if (ignoredOutsideGit(d)) {
        skipped.push({ path: childRel, reason: IGNORED_REASON });
        continue;
      }
      visit(path.join(abs, d), childRel, level + 1);
    }
  };
  visit(root, "", 0);
  return { repos, skipped, loose };
}

/** Whether a listed path runs through an always-ignored folder or a map folder. */
function excludedPath(/** @type {string} */ p, /** @type {string} */ root, /** @type {Map<string, boolean>} */ mapCache) {
  const parts = p.split("/");
  for (let i = 0; i < parts.length - 1; i++) {
    if (ALWAYS_IGNORED.has(parts[i])) return true;
    if (parts[i] === ".tarvo" && parts[i + 1] === "orvix" && i + 1 < parts.length - 1) {
      const dir = parts.slice(0, i + 2).join("/");
      let held = mapCache.get(dir);
      if (held === undefined) {
        held = holdsMap(path.join(root, dir));
        mapCache.set(dir, held);
      }
      if (held) return true;
    }
  }
  return false;
}

/** A repository's head, branch, origin and listed files, its git commands run side by side. */
async function repoInfo(/** @type {string} */ abs) {
  const [headOut, remoteOut, listed] = await Promise.all([
    gitAsync(["rev-parse", "HEAD", "--abbrev-ref", "HEAD"], abs),
    gitAsync(["config", "--get", "remote.origin.url"], abs), gitAsync(["ls-files", "-z", "--cached", "--others", "--exclude-standard"], abs),
  ]);
  const [headLine, branchLine] = (headOut ?? "").split("\n").map((l) => l.trim());
  const head = /^[0-9a-f]{40,64}$/.test(headLine ?? "") ? headLine : null;
  const branch = head ? branchLine || "HEAD" : null;
  const remote = remoteOut?.trim() ? stripUserInfo(remoteOut.trim()) : null;
  const files = listed ? [...new Set(listed.split("\0"))].filter((p) => p && !p.endsWith("/")) : [];
  return { head, branch, remote, files };
}

/**
 * The repositories, loose files and skipped folders of a codebase. With
 * `listFiles`, a repository's files come from it and its head, branch and
 * origin are not asked for (null).
 * @param {string} root
 * @param {{ includeWorktrees?: boolean, depth?: number, listFiles?: (abs: string) => Promise<string[]> }} [options]
 * @returns {Promise<Discovery>}
 */
export async function discover(root, options = {}) {
  const found = walk(root, options.depth ?? DEFAULT_DEPTH);
  const skipped = [...found.skipped];
  const lower = (/** @type {string} */ s) => s.toLowerCase();
  const repoSet = new Set(found.repos.map((r) => lower(toPosix(r.abs))));
  const keptMains = new Set();
  const label = (/** @type {string} */ main) => {
    const rel = toPosix(path.relative(root, main));
    return rel === "" ? "." : rel.startsWith("..") || path.isAbsolute(rel) ? main : rel;
  };
  /** @type {{ r: { rel: string, abs: string }, worktreeOf?: string }[]} */
  const kept = [];
  for (const r of found.repos) {
    const main = worktreeMain(r.abs);
    /** @type {string | undefined} */
    let worktreeOf;
    if (main) {
      worktreeOf = label(main);
      if (!options.includeWorktrees && r.rel !== "") {
        if (repoSet.has(lower(main))) {
          skipped.push({ path: r.rel, reason: "worktree of " + worktreeOf });
          continue;
        }
        if (keptMains.has(lower(main))) {
          skipped.push({ path: r.rel, reason: "another worktree of " + worktreeOf });
          continue;
        }
      }
      keptMains.add(lower(main));
    }
    kept.push({ r, worktreeOf });
  }
  const { listFiles } = options;
  const infos = await Promise.all(kept.map(({ r }) => listFiles
    ? listFiles(r.abs).then((files) => ({ head: null, branch: null, remote: null, files }))
    : repoInfo(r.abs)));
  /** @type {Repo[]} */
  const repos = [];
  /** @type {Listed[]} */
  const files = [];
  const seen = new Set();
  const mapCache = new Map();
  kept.forEach(({ r, worktreeOf }, i) => {
    const repoPath = r.rel === "" ? "." : r.rel;
    const { files: listed, ...info } = infos[i];
    let count = 0;
    for (const f of listed) {
      const p = r.rel ? r.rel + "/" + f : f;
      if (seen.has(p) || excludedPath(p, root, mapCache)) continue;
      seen.add(p);
      files.push({ path: p, repo: repoPath });
      count++;
    }
    /** @type {Repo} */
    const repo = { path: repoPath, abs: r.abs, name: path.basename(r.abs), ...info, files: count };
    if (worktreeOf) repo.worktreeOf = worktreeOf;
    repos.push(repo);
  });
  for (const p of found.loose) {
    if (seen.has(p)) continue;
    seen.add(p);
    files.push({ path: p, repo: null });
  }
  return { repos, skipped, files };
}

// ---------------------------------------------------------------- classification

const GENERATED_ENDINGS = [".min.js", ".min.css", ".map", ".tsbuildinfo", ".pyc", ".pyo", ".class", ".o"];
const LOCK_NAMES = new Set([
  "package-lock.json", "yarn.lock", "pnpm-lock.yaml", "bun.lockb", "poetry.lock", "pipfile.lock", "cargo.lock",
  "go.sum", "composer.lock", "gemfile.lock",
]);
const ASSET_EXT = new Set(
  ("png jpg jpeg gif svg ico webp avif bmp woff woff2 ttf otf eot mp3 mp4 wav webm mov pdf zip gz tar tgz 7z jar " +
    "wasm exe dll so dylib bin").split(" "),
);
const DATA_EXT = new Set("csv tsv jsonl ndjson parquet sqlite db xlsx xls avro".split(" "));
const DATA_JSON_BYTES = 100_000;
const CONFIG_JSON_NAMES = new Set(
  ("package jsconfig composer manifest app components turbo nx lerna angular firebase vercel now renovate tslint " +
    "eslintrc babelrc prettierrc settings launch tasks deno biome project workspace devcontainer cdk serverless " +
    "openapi swagger").split(" "),
);

/** @type {Record<string, string>} */
const CODE_LANG = {};
for (const [exts, lang] of /** @type {[string, string | null][]} */ ([
  ["ts tsx mts cts", "typescript"], ["js jsx mjs cjs", "javascript"], ["vue", null], ["svelte", null],
  ["astro", null], ["py pyi", "python"], ["go", null], ["rs", "rust"], ["java", null], ["kt kts", "kotlin"],
  ["scala", null], ["cs", "csharp"], ["fs", "fsharp"], ["rb", "ruby"], ["php", null], ["swift", null],
  ["dart", null], ["c h", "c"], ["cc cpp cxx hpp hh", "cpp"], ["m mm", "objc"], ["ex exs", "elixir"], ["erl", null],
  ["clj", null], ["lua", null], ["r", null], ["jl", null], ["zig", null], ["elm", null], ["hs", null], ["ml", null],
  ["groovy", null], ["sh bash zsh", "shell"], ["ps1 psm1", "powershell"], ["sql", null], ["tf", "terraform"],
  ["proto", null], ["graphql gql", "graphql"], ["css scss sass less", "css"],
  ["html htm ejs hbs jinja j2 njk", "html"],
])) {
  for (const ext of exts.split(" ")) CODE_LANG[ext] = lang ?? ext;
}
const CONFIG_EXT = new Set("json yaml yml toml ini cfg conf xml gradle properties env".split(" "));
const CONFIG_NAMES = new Set(
  "makefile procfile justfile gemfile rakefile cargo.toml go.mod pyproject.toml setup.cfg".split(" "),
);
const DOCS_EXT = new Set("md mdx rst adoc txt".split(" "));

/** The extension of a base name, lower case, without the dot ("" for none or a dot-file). */
function extOf(/** @type {string} */ base) {
  const dot = base.lastIndexOf(".");
  return dot <= 0 ? "" : base.slice(dot + 1).toLowerCase();
}

function configJsonName(/** @type {string} */ stem) {
  const s = stem.toLowerCase().replace(/^\./, "");
  return (
    CONFIG_JSON_NAMES.has(s) || s.startsWith("tsconfig") || s.startsWith("appsettings") || s.endsWith(".config") ||
    s.endsWith("rc")
  );
}

/** Config by name: Dockerfile*, .env*, *rc, requirements*.txt and the fixed names. */
function configByName(/** @type {string} */ lowerBase) {
  if (CONFIG_NAMES.has(lowerBase)) return CONFIG_EXT.has(extOf(lowerBase)) ? extOf(lowerBase) : lowerBase;
  if (lowerBase.startsWith("dockerfile")) return "dockerfile";
  if (lowerBase === ".env" || lowerBase.startsWith(".env.")) return "env";
  if (/^requirements.*\.txt$/.test(lowerBase)) return "requirements";
  if (!lowerBase.includes(".") && lowerBase.endsWith("rc")) return lowerBase;
  if (/^\.[^.]+rc$/.test(lowerBase)) return lowerBase.slice(1);
  return null;
}

/**
 * Category and language of a file by its base name and extension, first rule
 * that matches. `bytes` is the size, or the content itself (a NUL in it makes
 * an asset).
 * @param {string} file
 * @param {number | Buffer | string} [bytes]
 * @returns {{ category: string, lang: string | null }}
 */
export function classify(file, bytes) {
  const base = file.slice(file.lastIndexOf("/") + 1);
  const lowerBase = base.toLowerCase();
  const ext = extOf(base);
  const size = typeof bytes === "number" ? bytes : bytes === undefined ? 0 : bytes.length;
  if (GENERATED_ENDINGS.some((e) => lowerBase.endsWith(e)) || lowerBase === "next-env.d.ts") {
    return { category: "generated", lang: null };
  }
  if (LOCK_NAMES.has(lowerBase) || ext === "lock") return { category: "lock", lang: null };
  if (ext === "log") return { category: "log", lang: null };
  if (ASSET_EXT.has(ext)) return { category: "asset", lang: null };
  if (typeof bytes === "string" ? bytes.includes("\0") : bytes !== undefined && typeof bytes !== "number" && bytes.includes(0)) {
    return { category: "asset", lang: null };
  }
  if (DATA_EXT.has(ext)) return { category: "data", lang: null };
  if (ext === "json" && (size > DATA_JSON_BYTES || !configJsonName(base.slice(0, -5)))) {
    return { category: "data", lang: null };
  }
  if (ext in CODE_LANG) return { category: "code", lang: CODE_LANG[ext] };
  const named = configByName(lowerBase);
  if (named) return { category: "config", lang: named };
  if (CONFIG_EXT.has(ext)) return { category: "config", lang: ext };
  if (DOCS_EXT.has(ext)) return { category: "docs", lang: null };
  return { category: "other", lang: null };
}

// ---------------------------------------------------------------- small text helpers

/** Offsets of the first character of every line. */
export function lineStarts(/** @type {string} */ text) {
  const starts = [0];
  let at = text.indexOf("\n");
  while (at >= 0) {
    starts.push(at + 1);
    at = text.indexOf("\n", at + 1);
  }
  return starts;
}

/**
 * The next match of the pattern /^[ \t]*R/gm from `rest`'s lastIndex, where
 * `rest` is R as a global pattern without "m", "^" or "$" whose match can
 * start with neither a blank nor a line terminator: a match of R kept only
 * where nothing but blanks stands between it and its line's start, the way
 * the anchored pattern reads the line.
 * Its index is the line start's, as the anchored pattern's is; its text and
 * groups are R's, and `rest`'s lastIndex is past it. V8 searches for R's
 * first characters several times faster than it tries "^" at every offset.
 * @param {RegExp} rest @param {string} text
 * @returns {RegExpExecArray | null}
 */
export function execAtLineStart(rest, text) {
  const from = rest.lastIndex;
  for (let m = rest.exec(text); m; m = rest.exec(text)) {
    let q = m.index;
    for (let c = text.charCodeAt(q - 1); q > from && (c === 32 || c === 9); c = text.charCodeAt(q - 1)) q--;
    if (q === 0 || (q >= from && isLineTerminator(text.charCodeAt(q - 1)))) {
      m.index = q;
      return m;
    }
    rest.lastIndex = m.index + 1;
  }
  return null;
}

/**
 * The matches of a global pattern in a text, read only on the lines where
 * `marker` (global) finds something, each index the text's. For a pattern
 * whose matches never cross a line feed and whose look behind or "\b" sees
 * no word character before a line's start either way: a line read is read
 * whole from its start, so its matches are those the whole text gives there.
 * The caller shows that a line without a marker holds no match it keeps.
 * @param {RegExp} re @param {string} text @param {RegExp} marker
 */
export function* matchesOnMarkedLines(re, text, marker) {
  marker.lastIndex = 0;
  for (let s = marker.exec(text); s; s = marker.exec(text)) {
    const start = text.lastIndexOf("\n", s.index) + 1;
    const feed = text.indexOf("\n", s.index);
    const end = feed < 0 ? text.length : feed;
    const line = text.slice(start, end);
    re.lastIndex = 0;
    for (let m = re.exec(line); m; m = re.exec(line)) {
      m.index += start;
      yield m;
    }
    marker.lastIndex = end;
  }
}

/** Whether a code unit ends a line for "^" and "$" of a multiline pattern. */
const isLineTerminator = (/** @type {number} */ c) => c === 10 || c === 13 || c === 0x2028 || c === 0x2029;

/** The 1-based line of an offset, by binary search over the line starts. */
export function lineOf(/** @type {number[]} */ starts, /** @type {number} */ offset) {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= offset) lo = mid;
    else hi = mid - 1;
  }
  return lo + 1;
}

// ---------------------------------------------------------------- records and processes

/** Far beyond the model of a large codebase; a map file past it is unreadable. */
export const MAX_MAP_FILE_BYTES = 256 * 1024 * 1024;

/**
 * A JSON file's value, or null when it is missing or unreadable: a FIFO, a
 * device, a file past MAX_MAP_FILE_BYTES or one whose bytes are not UTF-8
 * counts as unreadable (read with U+FFFD in their place, a file written
 * back would lose them). A link at the name is unreadable too, unless
 * `follow` says otherwise: the map's files sit in the project, and what a
 * link a cloned project holds there leads to, anywhere, must never be
 * drawn or written back into it. With `beneath` (see readMapBytes) a link
 * on the way that leads out of that folder is unreadable as well.
 * @param {string} file @param {{ follow?: boolean, beneath?: string }} [options]
 */
export function readJsonFile(file, options = {}) {
  try {
    return JSON.parse(utf8Text(readMapBytes(file, options)));
  } catch {
    return null;
  }
}

/**
 * A map file's bytes, at most MAX_MAP_FILE_BYTES. With `beneath`, a folder
 * that holds the file (the project's root, for the map's own files), it is
 * read beneath it: a link a cloned project holds on the way
 * (`.tarvo/orvix/.cache -> /elsewhere`) fails with ELOOP, as one at the name
 * does. Without, as the bounded reader reads it, a link at the name
 * followed only with `follow` (a file named on the command line).
 * @param {string} file @param {{ follow?: boolean, beneath?: string }} [options]
 */
export function readMapBytes(file, { follow = false, beneath } = {}) {
  if (beneath === undefined) return readBounded(file, MAX_MAP_FILE_BYTES, { follow });
  return readFileBeneath(beneath, path.relative(beneath, file), MAX_MAP_FILE_BYTES);
}

/**
 * The names in the folder `dir` of the map; with `beneath`, a folder above
 * it, listed through no link on the way (see listBeneath), so that another
 * folder's names never pass for the map's.
 * @param {string} dir @param {string} [beneath] @returns {string[]}
 */
export function listMapFolder(dir, beneath) {
  return beneath === undefined ? readdirSync(dir) : listBeneath(beneath, path.relative(beneath, dir));
}

/**
 * A map file's JSON value as it stands, undefined when there is none.
 * Anything else that cannot be read as JSON (unreadable, a FIFO, a link,
 * past the bound, not UTF-8, not JSON) fails the script, naming the file as
 * `name` and ending with `again`, so that it is never written over: decoded
 * with U+FFFD in place of bytes that are not UTF-8, a text written back
 * would lose them, and a link a cloned project holds there would have what
 * it leads to, anywhere, written into the project; so would a link on the
 * way out of `beneath`, when given (see readMapBytes).
 * @param {string} file @param {string} name @param {string} again @param {string} [beneath] @returns {any}
 */
export function existingMapJson(file, name, again, beneath) {
  let bytes;
  try {
    bytes = readMapBytes(file, { beneath });
  } catch (e) {
    if (/** @type {NodeJS.ErrnoException} */ (e).code === "ENOENT") return undefined;
    return fail(name + " could not be read (" + (e instanceof Error ? e.message : String(e)) + ")" + again);
  }
  let text;
  try {
    text = utf8Text(bytes);
  } catch {
    return fail(name + " is not UTF-8" + again);
  }
  try {
    return JSON.parse(text);
  } catch {
    return fail(name + " is not valid JSON" + again);
  }
}

/** The bytes as UTF-8 text, a byte order mark kept; bytes that are not UTF-8 throw. */
export function utf8Text(/** @type {Uint8Array} */ bytes) {
  return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
}

/** A regular file (links not followed) with at least one byte. */
export function nonEmptyFile(/** @type {string} */ file) {
  try {
    const st = lstatSync(file);
    return st.isFile() && st.size > 0 ? st : null;
  } catch {
    return null;
  }
}

/** A signal-0 probe; "not permitted" means the process exists. */
export function processAlive(/** @type {unknown} */ pid) {
  if (!Number.isInteger(pid) || /** @type {number} */ (pid) <= 0) return false;
  try {
    process.kill(/** @type {number} */ (pid), 0);
    return true;
  } catch (e) {
    return /** @type {NodeJS.ErrnoException} */ (e).code === "EPERM";
  }
}

/** /proc/<pid>/stat is a few hundred bytes. */
const MAX_PROC_STAT_BYTES = 64 * 1024;

/**
 * When the process `pid` started, in clock ticks after boot (field 22 of
 * /proc/<pid>/stat), or null where that cannot be read: the one mark that
 * tells a holder from a later process given its pid again.
 * @param {number} pid @returns {number | null}
 */
export function processStartTicks(pid) {
  const field = procStatFields(pid)?.[19];
  return field !== undefined && /^\d+$/.test(field) ? Number(field) : null;
}

/**
 * The fields of /proc/<pid>/stat from the state (field 3) on, or null where
 * that cannot be read. The command name before them, in parentheses, may
 * hold spaces and ")": the state follows the last ")".
 * @param {number | string} pid @returns {string[] | null}
 */
export function procStatFields(pid) {
  let stat;
  try {
    stat = readBoundedText(`/proc/${pid}/stat`, MAX_PROC_STAT_BYTES);
  } catch {
    return null;
  }
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

/**
 * Whether the process that wrote a lock record still runs: its pid runs and,
 * when the record carries the holder's start time, is still that process
 * (pids are given out again).
 * @param {any} rec
 */
export function holderAlive(rec) {
  if (!rec || typeof rec !== "object" || !processAlive(rec.pid)) return false;
  return rec.startTicks === undefined || processStartTicks(rec.pid) === rec.startTicks;
}

/** The generation lock inside a map folder. */
export function lockFile(/** @type {string} */ mapDir) {
  return path.join(mapDir, ".cache", "generation.json");
}

// The step under the kernel lock is a read and a write or two: a wait this
// long means a holder that hangs.
const LOCK_STEP_WAIT_SECONDS = 5;

/**
 * Takes the kernel lock on the generation lock's sibling ".lock" file, under
 * which a taker judges, removes and creates the lock record, so that two
 * takers never both judge one dead holder's record and both get in. Answers
 * the descriptor that holds it (the caller closes it; the kernel lets it go
 * should the process die first), null when there is no flock(1) (the step
 * then goes on unserialised, as before), or "busy" past the wait.
 * @param {string} mapDir
 * @returns {Promise<number | null | "busy">}
 */
export async function lockGenerationStep(mapDir) {
  const { base, rel } = placeOf(lockFile(mapDir) + ".lock");
  const fd = openLockFileBeneath(base, rel);
  let got;
  try {
    got = await flockFd(fd, LOCK_STEP_WAIT_SECONDS);
  } finally {
    if (got !== "held") closeSync(fd);
  }
  return got === "held" ? fd : got === "missing" ? null : "busy";
}

/**
 * The generation lock when its holder still runs; a stale lock counts as
 * absent.
 * @param {string} mapDir
 * @returns {{ pid: number, startedAt: number | null, mode: string, phase: string } | null}
 */
export function liveLock(mapDir) {
  const rec = readJsonFile(lockFile(mapDir), { beneath: mapDir });
  if (!holderAlive(rec)) return null;
  return {
    pid: rec.pid,
    startedAt: Number.isFinite(rec.startedAt) ? rec.startedAt : null,
    mode: typeof rec.mode === "string" ? rec.mode : "map",
    phase: typeof rec.phase === "string" ? rec.phase : "start",
  };
}

/**
 * Code files of a codebase by git's lists and the loose files, without a
 * scan; `listFiles` as for discover.
 * @param {string} root
 * @param {(abs: string) => Promise<string[]>} [listFiles]
 */
export async function countCodeFiles(root, listFiles) {
  const { files } = await discover(root, { listFiles });
  let n = 0;
  for (const f of files) {
    if (f.path.split("/").includes(".tarvo")) continue;
    if (classify(f.path).category === "code") n++;
  }
  return n;
}
