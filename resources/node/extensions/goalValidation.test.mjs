// @ts-check
// Validator commands: the line grammar and its refusals, real runs of node
// scripts in a temporary project (exit codes, time-outs, aborts that kill
// the whole process group, output caps), and the workspace fingerprint.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, symlinkSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { ended, waitUntil } from "../../../tests/fixtures/waits.mjs";
import {
  fingerprintWorkspace, INLINE_TEXT, MAX_FINGERPRINT_FILE_BYTES, metacharactersText, notAllowedText,
  NO_COMMANDS_TEXT, parseValidationCommands, runValidationCommands, TOO_MANY_TEXT, TRUNCATED_LINE,
} from "./goalValidation.mjs";

/** A fresh project folder, removed after the test. @param {import("node:test").TestContext} t */
function project(t) {
  const dir = mkdtempSync(join(tmpdir(), "goal-validation-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

/** @param {string} dir @param {Record<string, string>} files */
function write(dir, files) {
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(join(dir, name, ".."), { recursive: true });
    writeFileSync(join(dir, name), content);
  }
}

// A validator that starts a child which sleeps, writes both process ids
// and then sleeps itself: killing only the validator would leave the child.
const SLEEPER = `
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
const child = spawn(process.execPath, ["sleep-child.mjs"], { stdio: "ignore" });
writeFileSync("pids.txt", process.pid + " " + child.pid);
setInterval(() => {}, 1000);
`;
const SLEEP_CHILD = "setInterval(() => {}, 1000);\n";

// A validator that starts a child which sleeps, its output nowhere, writes
// the child's pid and passes: the child outlives it in its group.
const LEAVER = `
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
const child = spawn(process.execPath, ["sleep-child.mjs"], { stdio: "ignore" });
writeFileSync("left.txt", String(child.pid));
child.unref();
`;

/** The pids a validator wrote, once it has written all `count` of them. @param {string} file */
async function waitForFile(file, count = 2) {
  const pids = () => (existsSync(file) ? readFileSync(file, "utf8").split(" ").filter(Boolean).map(Number) : []);
  await waitUntil(() => pids().length === count, "the validator's pid file");
  return pids();
}

test("lines become commands; the first bad line is refused with its message", () => {
  assert.deepEqual(parseValidationCommands("npm test"), [{ command: "npm", args: ["test"], display: "npm test" }]);
  assert.deepEqual(parseValidationCommands("  NPM.CMD   run  build \r\n# note\n\ncargo.EXE test\n"), [
    { command: "npm", args: ["run", "build"], display: "NPM.CMD   run  build" },
    { command: "cargo", args: ["test"], display: "cargo.EXE test" },
  ]);
  assert.deepEqual(parseValidationCommands("node --test --test-reporter=spec test/a.test.mjs")[0].args,
    ["--test", "--test-reporter=spec", "test/a.test.mjs"]);

  const refused = [
    [42, "Informe comandos de validação explícitos."],
    ["\n  \n# only a comment\n", NO_COMMANDS_TEXT],
    ["npm a\nnpm b\nnpm c\nnpm d\nnpm e\nnpm f", TOO_MANY_TEXT],
    ["# c\nnpm test && x", metacharactersText(1)],
    ["npm test\nnpm run 'x'", metacharactersText(2)],
    ...["$HOME", "a;b", "a|b", "a>b", "a<b", "*.js", "a?", "~/x", "a,b", "[a]", "(a)", "a\\b", "\"a\"", "a`b`"]
      .map((arg) => [`npm ${arg}`, metacharactersText(1)]),
    ["npm " + "x".repeat(277), metacharactersText(1)],
    ["python -c print", notAllowedText("python")],
    ["Python3.EXE tests", notAllowedText("Python3.EXE")],
    ["npm.exe.cmd test", notAllowedText("npm.exe.cmd")],
  ];
  for (const [input, message] of refused) {
    assert.throws(() => parseValidationCommands(input), { message }, String(input));
  }
  assert.equal(parseValidationCommands("npm " + "x".repeat(276))[0].args[0].length, 276);
});

test("node and bun never run code given on the line", () => {
  for (const line of ["node -e x", "node -E x", "bun --EVAL x", "node -p x", "node --print x", "node -pe x",
    "node --eval=x", "bun --Print=1", "node.exe test.mjs -e x"]) {
    assert.throws(() => parseValidationCommands(line), { message: INLINE_TEXT }, line);
  }
  // Other tools may take such flags.
  assert.equal(parseValidationCommands("npm run test -e x")[0].command, "npm");
});

test("a missing explicit node --test target ends the run before anything starts", async (t) => {
  const dir = project(t);
  write(dir, { "a.test.mjs": "", "ran.mjs": "import { writeFileSync } from 'node:fs'; writeFileSync('ran', '');" });
  const run = await runValidationCommands("node --test --test-reporter spec a.test.mjs missing/b.test.mjs\nnode ran.mjs", dir);
  assert.equal(run.passed, false);
  assert.deepEqual(run.results.map(({ durationMs, ...r }) => r), [{
    command: "node --test --test-reporter spec a.test.mjs missing/b.test.mjs", exitCode: 1, timedOut: false,
    aborted: false, output: "O Node não encontrou o alvo explícito de --test: missing/b.test.mjs.",
  }]);
  assert.equal(existsSync(join(dir, "ran")), false);
  // After "--" every word is a target, even one that looks like an option.
  const dashed = await runValidationCommands("node --test -- --nope", dir);
  assert.match(dashed.results[0].output, /alvo explícito de --test: --nope\.$/);
});

test("validators search the user's own path from the project, as in the user's terminal", async (t) => {
  const dir = project(t);
  write(dir, { "node_modules/.bin/vitest": "#!/bin/sh\necho vitest ran\n" });
  chmodSync(join(dir, "node_modules/.bin/vitest"), 0o755);
  const saved = process.env.TARVO_USER_PATH;
  t.after(() => {
    if (saved === undefined) delete process.env.TARVO_USER_PATH;
    else process.env.TARVO_USER_PATH = saved;
  });
  // The agent's own path names no relative entry; the user's does.
  process.env.TARVO_USER_PATH = `node_modules/.bin:${process.env.PATH ?? "/usr/bin:/bin"}`;
  const run = await runValidationCommands("vitest", dir);
  assert.equal(run.passed, true, JSON.stringify(run.results));
  assert.equal(run.results[0].output, "vitest ran\n");
});

test("passing commands run in order in the canonical folder; the first failure stops the run", async (t) => {
  const dir = project(t);
  write(dir, {
    "ok.mjs": "console.log('out:' + process.cwd()); console.error('warn');",
    "two.mjs": "process.exit(2);",
    "never.mjs": "import { writeFileSync } from 'node:fs'; writeFileSync('never', '');",
  });
  symlinkSync(dir, join(dir, "..", `${dir.split("/").pop()}-link`));
  t.after(() => rmSync(`${dir}-link`));
  const passed = await runValidationCommands("node ok.mjs\n\nnode ok.mjs", `${dir}-link`);
  assert.equal(passed.cwd, dir);
  assert.equal(passed.passed, true);
  assert.equal(passed.results.length, 2);
  assert.equal(passed.results[0].output, `out:${dir}\n\nSTDERR:\nwarn\n`);
  assert.ok(passed.finishedAt >= passed.startedAt);

  const failed = await runValidationCommands("node two.mjs\nnode never.mjs", dir);
  assert.equal(failed.passed, false);
  assert.equal(failed.results.length, 1);
  assert.equal(failed.results[0].exitCode, 2);
  assert.equal(existsSync(join(dir, "never")), false);

  await assert.rejects(runValidationCommands("node ok.mjs", join(dir, "gone")),
    { message: "A pasta de trabalho do projeto não está disponível para validação." });
});

test("a tool that is not installed is a failed result, not an exception", async (t) => {
  const dir = project(t);
  const saved = process.env.PATH;
  process.env.PATH = dir; // no tool at all on the search path
  t.after(() => { process.env.PATH = saved; });
  const run = await runValidationCommands("pytest -q", dir);
  assert.equal(run.passed, false);
  assert.equal(run.results[0].exitCode, null);
  assert.match(run.results[0].output, /^STDERR:\nspawn pytest ENOENT/);
});

test("a time-out kills the validator and ends the run", async (t) => {
  const dir = project(t);
  write(dir, { "sleep-child.mjs": SLEEP_CHILD, "never.mjs": "import { writeFileSync } from 'node:fs'; writeFileSync('never', '');" });
  const run = await runValidationCommands("node sleep-child.mjs\nnode never.mjs", dir, { timeoutMs: 200 });
  assert.deepEqual({ ...run.results[0], durationMs: 0 }, {
    command: "node sleep-child.mjs", exitCode: null, timedOut: true, aborted: false, durationMs: 0, output: "",
  });
  assert.ok(run.results[0].durationMs >= 200);
  assert.deepEqual([run.results.length, run.passed, run.aborted], [1, false, false]);
  assert.equal(existsSync(join(dir, "never")), false);
});

test("an abort kills the running validator and what it started; an earlier abort still starts and kills", async (t) => {
  const dir = project(t);
  write(dir, { "sleeper.mjs": SLEEPER, "sleep-child.mjs": SLEEP_CHILD });
  const controller = new AbortController();
  const running = runValidationCommands("node sleeper.mjs", dir, { signal: controller.signal });
  const [validator, child] = await waitForFile(join(dir, "pids.txt"));
  controller.abort();
  const run = await running;
  assert.equal(run.aborted, true);
  assert.equal(run.results[0].aborted, true);
  assert.equal(run.results[0].exitCode, null);
  await waitUntil(() => ended(validator) && ended(child), "the validator and its child to end");

  const early = await runValidationCommands("node sleeper.mjs\nnode sleeper.mjs", dir, { signal: AbortSignal.abort() });
  assert.equal(early.results.length, 1);
  assert.equal(early.results[0].aborted, true);
});

// A validator that leaves a descendant in a session of its own holding its
// pipes for 30 seconds (out of reach of the group kill), writes that
// descendant's pid and then waits to be killed.
const ESCAPER = `
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
const child = spawn(process.execPath, ["-e", "setTimeout(() => {}, 30000)"], { stdio: "inherit", detached: true });
writeFileSync("escaped.txt", String(child.pid));
setInterval(() => {}, 1000);
`;

test("a descendant holding the pipes keeps neither the time limit nor a stop from settling", async (t) => {
  const dir = project(t);
  write(dir, { "escaper.mjs": ESCAPER });
  const file = join(dir, "escaped.txt");
  const recorded = () => (existsSync(file) ? readFileSync(file, "utf8").split(" ").filter(Boolean).map(Number) : []);
  /** The run, and the descendant's pid once recorded. @param {{ timeoutMs?: number, signal?: AbortSignal }} options */
  const settled = async (options) => {
    rmSync(file, { force: true });
    let over = false;
    const running = runValidationCommands("node escaper.mjs", dir, options).finally(() => { over = true; });
    await waitUntil(() => over || recorded().length === 1, "the escaper's pid file or the run's end",
      (options.timeoutMs ?? 0) + 30_000);
    const [escaped] = recorded();
    if (escaped) t.after(() => { try { process.kill(escaped, "SIGKILL"); } catch { /* gone */ } });
    return { run: await running, escaped };
  };

  // The limit must outlast the escaper's start (two Node start-ups), or the
  // group is killed before the descendant exists; a busy machine may miss
  // even a generous one, and the limit then grows until the pid is there
  // (staying under the descendant's 30 seconds).
  let limited = await settled({ timeoutMs: 5_000 });
  for (const timeoutMs of [10_000, 20_000]) {
    if (limited.escaped) break;
    limited = await settled({ timeoutMs });
  }
  assert.ok(limited.escaped, "the escaper never recorded its descendant");
  assert.deepEqual([limited.run.results[0].timedOut, limited.run.results[0].exitCode], [true, null]);
  // Settled while what held the pipes still runs: it was not waited for.
  assert.equal(ended(limited.escaped), false);

  const controller = new AbortController();
  const stopping = settled({ signal: controller.signal });
  await waitForFile(join(dir, "escaped.txt"), 1);
  controller.abort();
  const stopped = await stopping;
  assert.deepEqual([stopped.run.aborted, stopped.run.results[0].exitCode], [true, null]);
  assert.equal(ended(stopped.escaped), false);
});

test("what a passing validator leaves running in its group is ended with it", async (t) => {
  const dir = project(t);
  write(dir, { "leaves.mjs": LEAVER, "sleep-child.mjs": SLEEP_CHILD });
  const run = await runValidationCommands("node leaves.mjs", dir);
  assert.equal(run.passed, true);
  const [left] = readFileSync(join(dir, "left.txt"), "utf8").split(" ").map(Number);
  try {
    await waitUntil(() => ended(left), "the end of what the validator left", 5_000);
  } finally {
    if (!ended(left)) process.kill(left, "SIGKILL");
  }
});

test("output is capped per stream and per result, with the truncation line", async (t) => {
  const dir = project(t);
  write(dir, { "loud.mjs": "process.stdout.write('a'.repeat(30000)); process.stderr.write('é'.repeat(30000));" });
  const run = await runValidationCommands("node loud.mjs", dir);
  const output = run.results[0].output;
  assert.equal(output.length, 24000);
  assert.equal(output, "a".repeat(24000));
  write(dir, { "err.mjs": "process.stderr.write('é'.repeat(30000));" });
  const errors = (await runValidationCommands("node err.mjs", dir)).results[0].output;
  assert.equal(errors, ("STDERR:\n" + "é".repeat(24000) + "\n" + TRUNCATED_LINE).slice(0, 24000));
});

test("the fingerprint covers paths and contents only, and skips ignored folders", (t) => {
  const dir = project(t);
  write(dir, { "b.txt": "b", "a/x.txt": "x", "node_modules/m.js": "m", "sub/target/t.rs": "t", "Dist/d": "d" });
  const first = fingerprintWorkspace(dir);
  assert.equal(first.algorithm, "sha256");
  assert.match(first.digest, /^[0-9a-f]{64}$/);
  assert.deepEqual([first.files, first.bytes], [2, 2]);

  mkdirSync(join(dir, "empty"));
  write(dir, { "node_modules/n.js": "n", "coverage/c": "c" });
  assert.equal(fingerprintWorkspace(dir).digest, first.digest);

  write(dir, { "b.txt": "c" });
  const changed = fingerprintWorkspace(dir).digest;
  assert.notEqual(changed, first.digest);
  renameSync(join(dir, "b.txt"), join(dir, "c.txt"));
  assert.notEqual(fingerprintWorkspace(dir).digest, changed);
});

test("a link, whatever its name, ends the fingerprint", (t) => {
  const dir = project(t);
  write(dir, { "src/a.txt": "a" });
  symlinkSync(join(dir, "src"), join(dir, "src", "node_modules"));
  assert.throws(() => fingerprintWorkspace(dir),
    { message: "Não foi possível provar o workspace: link simbólico não suportado em src/node_modules." });
});

test("a file of exactly 128 MiB is hashed; one byte more ends the fingerprint", (t) => {
  const dir = project(t);
  write(dir, { "big.bin": "" });
  truncateSync(join(dir, "big.bin"), MAX_FINGERPRINT_FILE_BYTES); // sparse: no real disk use
  assert.equal(fingerprintWorkspace(dir).bytes, MAX_FINGERPRINT_FILE_BYTES);
  truncateSync(join(dir, "big.bin"), MAX_FINGERPRINT_FILE_BYTES + 1);
  assert.throws(() => fingerprintWorkspace(dir), { message: "Não foi possível provar o workspace: big.bin excede 128 MiB." });
});
