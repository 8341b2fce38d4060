// @ts-check
// The code-map engine's reader of a filter command as the shell reads it.
// Simple commands of words of any characters but NUL (empty ones too), each word
// single-quoted (a quote written '\''), joined by `;`, `&&`, `|` or a line
// feed, some with a redirection before or after their words, read back as
// exactly those words, the redirections left out. Any text, the seeds and
// their mutations, is read without a throw, and without an empty word
// where nothing is quoted. And
// for commands made of a small vocabulary of the words that matter to the
// rule (shells, runners, interpreters' options, %f, quotes, operators,
// redirections), runsProjectProgram answers what the app answers
// (shell_words_answers, named by TARVO_SHELL_WORDS_ANSWERS, which ctest
// sets; run by hand without it, that part is skipped).
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { runsProjectProgram, simpleCommands } from "../../resources/node/vexil-engine/scripts/lib/common.mjs";
import { fuzz, generator } from "./fuzz.mjs";

const NAME = "shell_words";
const ANSWERS = process.env.TARVO_SHELL_WORDS_ANSWERS;
const SEED = Number(process.env.FUZZ_SEED ?? 1);
const ITERATIONS = Number(process.env.FUZZ_ITERATIONS ?? 2000);

const root = mkdtempSync(join(tmpdir(), "tarvo-shell-words-"));
after(() => rmSync(root, { recursive: true, force: true }));
// `~/x` is read from HOME, here and in the app: one of our own.
process.env.HOME = join(root, "home");

/** A work tree with a script at its top and one in a folder, a toolchain file and a version file. */
const top = join(root, "project");
mkdirSync(join(top, "tools"), { recursive: true });
writeFileSync(join(top, "clean.sh"), "");
writeFileSync(join(top, "tools", "run"), "", { mode: 0o755 });
writeFileSync(join(top, "rust-toolchain"), "");
writeFileSync(join(top, ".tool-versions"), "");

/** @param {string} word */
const singleQuoted = (word) => `'${word.replaceAll("'", "'\\''")}'`;

/** @param {string[][]} commands */
const withWords = (commands) => commands.filter((words) => words.length > 0);

const SPECIAL = [..." \t\n;&|()<>'\"\\$`*?[{=:%#~!-/", "é", "😀", "\u2028", "\r"];

/** A word of any characters but NUL, empty at times (`''` is a word too). @param {ReturnType<typeof generator>} g */
function anyWord(g) {
  let word = "";
  for (let n = g.below(10); n > 0; n--) {
    word += g.below(3) === 0 ? g.pick(SPECIAL) : String.fromCodePoint(1 + g.below(g.below(4) === 0 ? 0x2ffff : 0x7f));
  }
  return word;
}

test("words written as the shell quotes them read back whole", () => {
  const JOINS = ["; ", " && ", " | ", "\n"];
  const REDIRECTIONS = ["2>/dev/null", "<file", ">out", "2>&1", ">>log", "1> out"];
  const g = generator(SEED);
  for (let i = 0; i < ITERATIONS; i++) {
    /** @type {string[][]} */
    const built = [];
    let line = "";
    for (let n = 1 + g.below(4); n > 0; n--) {
      if (built.length > 0) line += g.pick(JOINS);
      const words = Array.from({ length: 1 + g.below(4) }, () => anyWord(g));
      const redirection = g.below(3); // none, before or after
      const where = g.pick(REDIRECTIONS);
      if (redirection === 1) line += where + " ";
      line += words.map(singleQuoted).join(" ");
      if (redirection === 2) line += " " + where;
      built.push(words);
    }
    assert.deepEqual(withWords(simpleCommands(line)), built, `${NAME} (FUZZ_SEED=${SEED}) read ${JSON.stringify(line)}`);
  }
});

test("any command is read without a throw, and without an empty word where nothing is quoted", () =>
  fuzz(NAME, (input) => {
    // Only quotes make an empty word.
    const quoted = /['"]/.test(input);
    for (const words of simpleCommands(input)) assert.ok(quoted || !words.includes(""), "an empty word");
    assert.equal(typeof runsProjectProgram(input, null), "boolean");
    assert.equal(typeof runsProjectProgram(input, top), "boolean");
  }));

const VOCABULARY = [
  "sh", "bash -c", "env", "FOO=1", "python3 -m", "node -r", "%f", "cat", "/usr/bin/cat", "git-lfs", "clean", "--", "-e",
  "-n 5", "nice", "exec", "x", "./clean.sh", "clean.sh", "tools/run", "NODE_OPTIONS='-r x'", "PATH=/usr/bin",
  "'sh -c'", "\"exec %f\"", "'%f'", "\\%f", "perl -I.", "ruby -I/x", "'", "\"", "\\", "=", ":", ";", "|", "&&", "\n",
  "2>/dev/null", "<in", ">&2", "(", ")", "python3.11 -uc", "node --require=x", "PYTHONPATH=.", "PATH=:/bin", "timeout 10",
  "RUBYOPT=-I.", "perl -pes/a/b/", "sed s/a/b/", "~/x", "../x", "!", "if", "then", "&", "1", "é", "$x",
  "find /x -exec", "-execdir", "gdb", "-batch", "-x", "--command=x", "-ex", "watch", "flock", "9", "-c",
  "taskset", "ff", "--cpu-list", "coproc", "systemd-run -u", "LUA_INIT=@x", "LUA_INIT_5_4=@/x", "BASH_ENV=x",
  "rustfmt", "prettier", "eval", "fakeroot", "setarch x", "unshare --propagation",
  "sudo -s", "-i", "su", "su -c", "runuser -u", "nobody", "-", "parallel", ":::", "m4", "ed", "vim", "dc", "bc",
  "sqlite3", "-safe", "-init", "Rscript", "R", "julia", "--startup-file=no", "linux64", "i386", "x86_64",
  "/x/prettier.cjs", "bin-prettier.js", "-f", "--file=%f", "--args", "/h/.asdf/shims/x", "~/.local/share/mise/shims/./x",
  "/h/mise/shims/", "mise", "asdf",
];

/** Commands drawn from VOCABULARY, words run together at times. */
function vocabularyCommands() {
  const g = generator(SEED);
  return Array.from({ length: 3000 }, () =>
    Array.from({ length: 1 + g.below(7) }, () => g.pick(VOCABULARY)).reduce((line, word) => line + (g.below(4) ? " " : "") + word));
}

/** The app's answers for `commands`, at `where` (none: outside a project). @param {string[]} commands @param {string | null} where */
function appAnswers(commands, where) {
  const run = spawnSync(String(ANSWERS), where === null ? [] : [where], {
    cwd: root, input: commands.map((c) => c + "\0").join(""), encoding: "utf8", timeout: 60_000, killSignal: "SIGKILL",
  });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout.length, commands.length);
  return [...run.stdout].map((a) => a === "1");
}

test("the engine answers the rule as the app does", { skip: !ANSWERS && "TARVO_SHELL_WORDS_ANSWERS not set" }, () => {
  const commands = vocabularyCommands();
  for (const where of [top, null]) {
    const app = appAnswers(commands, where);
    const disagreeing = commands.filter((command, i) => runsProjectProgram(command, where) !== app[i]);
    assert.deepEqual(disagreeing.slice(0, 10), [], `${disagreeing.length} disagreements at ${where ?? "no project"}`);
  }
});
