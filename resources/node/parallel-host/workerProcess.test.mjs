// node --test suite of one worker run: command line, environment, process,
// frame scanning and success, with the fake print-mode agent.
import assert from "node:assert/strict";
import { ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, test } from "node:test";

import { scratch } from "../../../tests/fixtures/builder/repo.mjs";
import { awaitEnded, ended, waitUntil } from "../../../tests/fixtures/waits.mjs";
import {
  buildWorkerArgs,
  buildWorkerEnvironment,
  createWorkerFrameScanner,
  runWorker,
  WEB_GUIDANCE_MODULE,
  workerSucceeded,
} from "./workerProcess.mjs";

const FAKE_AGENT = fileURLToPath(new URL("../../../tests/fixtures/builder/fake-agent.mjs", import.meta.url));
const BASE = ["--mode=json", "--no-session", "--no-extensions", "--no-skills", "--extension", WEB_GUIDANCE_MODULE];

/** A folder named like a task worktree and the environment that steers the fake agent there. */
function fakeRun(behaviour) {
  const folder = join(scratch("worker-"), "g-t1");
  const root = join(folder, "..");
  writeFileSync(join(root, "script.json"), JSON.stringify({ tasks: { t1: behaviour } }));
  const log = join(root, "log.jsonl");
  const env = { ...process.env, FAKE_AGENT_SCRIPT: join(root, "script.json"), FAKE_AGENT_LOG: log };
  return { folder, env, log };
}

async function run(behaviour, { signal, timeoutMs } = {}) {
  const { folder, env, log } = fakeRun(behaviour);
  mkdirSync(folder);
  const outcome = await runWorker(FAKE_AGENT, ["-p", "prompt"], folder, env, signal, { timeoutMs });
  return { outcome, log };
}

describe("buildWorkerArgs", () => {
  test("argument table", () => {
    const cases = [
      [{}, ["-p", ...BASE, "--max-time=600", "P"]],
      [{ maxDurationSeconds: 30 }, ["-p", ...BASE, "--max-time=60", "P"]],
      [{ maxDurationSeconds: 0 }, ["-p", ...BASE, "--max-time=600", "P"]],
      [{ maxDurationSeconds: 901.7 }, ["-p", ...BASE, "--max-time=901", "P"]],
      [{ route: { model: "p/m", thinking: "auto" } }, ["-p", "--model", "p/m", ...BASE, "--max-time=600", "P"]],
      [{ route: { model: " ", thinking: "high" } }, ["-p", "--thinking", "high", ...BASE, "--max-time=600", "P"]],
      [
        {
          outputMode: "analysis",
          route: { model: "p/m", thinking: "low" },
          permissionsExtensionPath: "/h/perm.mjs",
          rtkExtensionPath: "/h/rtk.mjs",
          maxDurationSeconds: 120,
        },
        [
          "-p", "--thinking", "low", "--model", "p/m",
          "--tools", "read,glob,grep,tarvo_web_guidance_search,tarvo_web_guidance_retrieve", "--no-pty",
          ...BASE, "--extension", "/h/perm.mjs", "--extension", "/h/rtk.mjs", "--max-time=120", "P",
        ],
      ],
      [{ rtkExtensionPath: "/h/rtk.mjs" }, ["-p", ...BASE, "--extension", "/h/rtk.mjs", "--max-time=600", "P"]],
    ];
    for (const [options, expected] of cases) assert.deepEqual(buildWorkerArgs("P", options), expected, JSON.stringify(options));
    assert.match(WEB_GUIDANCE_MODULE, /parallel-host\/modernWebGuidance\.mjs$/);
  });

  test("a prompt that begins with a hyphen is never read as an option", () => {
    // A task's objective leads the prompt when there is no role nor goal context.
    for (const prompt of ["-e/tmp/extension.mjs faça", "--extension=/tmp/x.mjs", "-"]) {
      const last = buildWorkerArgs(prompt).at(-1);
      assert.equal(last.startsWith("-"), false, prompt);
      assert.equal(last.trim(), prompt);
    }
  });

  test("the permission environment marks a headless worker", () => {
    const base = { A: "1" };
    assert.equal(buildWorkerEnvironment(base, null, "review"), base);
    assert.equal(buildWorkerEnvironment(undefined, { extensionPath: "" }, "x"), undefined);
    assert.deepEqual(buildWorkerEnvironment(base, { extensionPath: "/p.mjs", policyFile: "/pol.json" }, "review"), {
      A: "1", TARVO_PERMISSIONS_FILE: "/pol.json", TARVO_PERMISSIONS_ROLE: "review", TARVO_PERMISSIONS_WORKER: "1",
    });
    const inherited = buildWorkerEnvironment(undefined, { extensionPath: "/p.mjs" }, undefined);
    assert.equal(inherited.PATH, process.env.PATH);
    assert.equal(inherited.TARVO_PERMISSIONS_FILE, "");
    assert.equal(inherited.TARVO_PERMISSIONS_ROLE, "");
  });
});

describe("frame scanning", () => {
  const frames = [
    "not json",
    JSON.stringify({ type: "message_end", message: { role: "assistant", content: "  first  " } }),
    JSON.stringify({ type: "message_end", message: { role: "user", content: "ignored" } }),
    JSON.stringify({ type: "message_end", message: { role: "assistant", content: [{ type: "text", text: " a " }, { type: "image" }, { type: "text", text: "  " }, { type: "text", text: "b" }] } }),
    JSON.stringify({ type: "message_end", message: { role: "assistant", content: [] } }),
    JSON.stringify({ type: "turn_end", message: { usage: { input: 10.9, output: 2, totalTokens: 12, cost: { total: 0.1 } } } }),
    JSON.stringify({ type: "turn_end", message: { usage: { input: -1, output: "x", cost: { total: 0.2 } } } }),
    JSON.stringify({ type: "agent_end", isTerminal: false }),
    "",
    JSON.stringify({ type: "agent_end", isTerminal: true }),
  ].join("\n") + "\n";

  test("reply, usage and terminal flag, whatever the chunking", () => {
    for (const size of [1, 3, 7, 64, frames.length]) {
      const scanner = createWorkerFrameScanner();
      for (let start = 0; start < frames.length; start += size) scanner.push(frames.slice(start, start + size));
      scanner.finish();
      assert.equal(scanner.reply, "a\nb");
      assert.equal(scanner.sawTerminalAgentEnd, true);
      assert.deepEqual(scanner.usage, { inputTokens: 10, outputTokens: 2, totalTokens: 12, costUsd: 0.3 });
    }
  });

  test("a line past the bound is dropped as it grows, and the next one is read", () => {
    const terminal = JSON.stringify({ type: "agent_end", isTerminal: true });
    const cases = [
      { name: "in pieces", chunks: [terminal.slice(0, 20), terminal.slice(20) + "x".repeat(30), "\n"], seen: false },
      { name: "whole", chunks: [terminal + " ".repeat(30) + "\n"], seen: false },
      { name: "at the bound", chunks: [terminal + " ".repeat(64 - terminal.length), "\n"], seen: true },
      { name: "unended at the bound", chunks: [terminal + " ".repeat(64 - terminal.length)], seen: true },
      { name: "unended past it", chunks: [terminal + " ".repeat(65 - terminal.length)], seen: false },
      { name: "the next line", chunks: ["y".repeat(100), "y".repeat(100), "\n" + terminal + "\n"], seen: true },
    ];
    for (const { name, chunks, seen } of cases) {
      const scanner = createWorkerFrameScanner({ maxLineChars: 64 });
      for (const chunk of chunks) scanner.push(chunk);
      scanner.finish();
      assert.equal(scanner.sawTerminalAgentEnd, seen, name);
    }
  });

  test("a failed turn's message stands for an empty reply; cost alone makes usage", () => {
    const scanner = createWorkerFrameScanner();
    scanner.push(`${JSON.stringify({ type: "message_end", message: { role: "assistant", content: "", errorMessage: "quota: Bearer abc123" } })}\n`);
    scanner.push(`${JSON.stringify({ type: "turn_end", message: { usage: { cost: { total: 0.5 } } } })}\n`);
    assert.equal(scanner.reply, "quota: Bearer [segredo oculto]");
    assert.deepEqual(scanner.usage, { inputTokens: null, outputTokens: null, totalTokens: null, costUsd: 0.5 });
  });

  test("success needs exit 0 and a terminal frame; without the flag the kept output is scanned", () => {
    const terminal = `${JSON.stringify({ type: "agent_end", isTerminal: true })}\n`;
    assert.equal(workerSucceeded({ exitCode: 0, sawTerminalAgentEnd: true }), true);
    assert.equal(workerSucceeded({ exitCode: 0, sawTerminalAgentEnd: false, stdout: terminal }), false);
    assert.equal(workerSucceeded({ exitCode: 0, stdout: terminal }), true);
    assert.equal(workerSucceeded({ exitCode: 0, stdout: "{}" }), false);
    assert.equal(workerSucceeded({ exitCode: 1, sawTerminalAgentEnd: true }), false);
    assert.equal(workerSucceeded({ exitCode: 0, sawTerminalAgentEnd: true, timedOut: true }), false);
    assert.equal(workerSucceeded({ exitCode: 0, sawTerminalAgentEnd: true, cancelled: true }), false);
    assert.equal(workerSucceeded(null), false);
  });
});

describe("runWorker", () => {
  test("exit 0 without a terminal frame has not succeeded", async () => {
    const { outcome, log } = await run({ reply: "feito", terminal: false });
    assert.equal(outcome.exitCode, 0);
    assert.equal(outcome.assistantReply, "feito");
    assert.equal(workerSucceeded(outcome), false);
    const entry = JSON.parse(readFileSync(log, "utf8"));
    assert.deepEqual(entry.argv, ["-p", "prompt"]);
  });

  test("a terminal frame beyond the kept output still counts", async () => {
    const { outcome } = await run({ reply: "ok", padding: 30_000, usage: { input: 5 } });
    assert.equal(outcome.stdout.length, 24_000 + "\n[saída truncada pelo limite do Studio]".length);
    assert.ok(outcome.stdout.endsWith("\n[saída truncada pelo limite do Studio]"));
    assert.equal(outcome.sawTerminalAgentEnd, true);
    assert.equal(workerSucceeded(outcome), true);
    assert.deepEqual(outcome.usage, { inputTokens: 5, outputTokens: null, totalTokens: null, costUsd: null });
  });

  test("a non-zero exit, standard error and an error message", async () => {
    const { outcome } = await run({ exitCode: 3, stderr: "boom", errorMessage: "falhou: api_key=abc;x" , reply: "" });
    assert.equal(outcome.exitCode, 3);
    assert.equal(outcome.stderr, "boom");
    assert.equal(outcome.assistantReply, "falhou: api_key=[segredo oculto];x");
    assert.equal(workerSucceeded(outcome), false);
  });

  test("a shortened time-out kills the group: exit code null, timed out", async () => {
    const { outcome } = await run({ sleepMs: 20_000 }, { timeoutMs: 300 });
    assert.equal(outcome.exitCode, null);
    assert.equal(outcome.timedOut, true);
    assert.equal(outcome.cancelled, false);
    assert.ok(outcome.durationMs < 15_000); // killed, not the 20 s sleep waited out
    assert.equal(workerSucceeded(outcome), false);
  });

  test("a signal raised before the start cancels at once", async () => {
    const controller = new AbortController();
    controller.abort();
    const { outcome } = await run({ sleepMs: 20_000 }, { signal: controller.signal });
    assert.equal(outcome.cancelled, true);
    assert.equal(outcome.exitCode, null);
  });

  test("a reply written after the worker's exit, within the grace, is kept on an event loop held up past it", async () => {
    // The worker leaves a child of its own that holds its pipes and writes the
    // frames only once the exit is seen. The event loop is then held until
    // the frames are in the pipe and the grace's timer is due, so that timer
    // runs before the frames are read, however slowly the child starts.
    const folder = scratch("late-");
    const seen = join(folder, "exit-seen");
    const written = join(folder, "frames-written");
    const frames = [
      { type: "message_end", message: { role: "assistant", content: "tarde" } },
      { type: "agent_end", isTerminal: true },
    ].map((frame) => JSON.stringify(frame)).join("\n");
    const late = `const fs = require("node:fs");
      const poll = setInterval(() => {
        if (!fs.existsSync(${JSON.stringify(seen)})) return;
        clearInterval(poll);
        fs.writeSync(1, ${JSON.stringify(frames + "\n")});
        fs.writeFileSync(${JSON.stringify(written)}, "");
      }, 5);`;
    const worker = `require("node:child_process").spawn(process.execPath, ["-e", ${JSON.stringify(late)}], { stdio: "inherit" }).unref()`;
    const holdUntilWritten = () => {
      writeFileSync(seen, "");
      const graceDue = Date.now() + 1_500;
      const giveUp = Date.now() + 60_000;
      const cell = new Int32Array(new SharedArrayBuffer(4));
      while ((!existsSync(written) || Date.now() < graceDue) && Date.now() < giveUp) Atomics.wait(cell, 0, 0, 5);
    };
    const emit = ChildProcess.prototype.emit;
    ChildProcess.prototype.emit = function (event, ...rest) {
      const answer = emit.call(this, event, ...rest);
      if (event === "exit") setImmediate(holdUntilWritten);
      return answer;
    };
    try {
      const outcome = await runWorker(process.execPath, ["-e", worker], folder, process.env, null);
      assert.equal(outcome.assistantReply, "tarde");
      assert.equal(workerSucceeded(outcome), true);
    } finally {
      ChildProcess.prototype.emit = emit;
    }
  });

  test("what a worker leaves in its group when it ends is ended with it", async () => {
    const folder = scratch("left-");
    const pidFile = join(folder, "left.pid");
    const worker = `const c = require("node:child_process").spawn("sleep", ["600"], { stdio: "ignore" });
      require("node:fs").writeFileSync(${JSON.stringify(pidFile)}, String(c.pid)); c.unref();`;
    const outcome = await runWorker(process.execPath, ["-e", worker], folder, process.env, null);
    assert.equal(outcome.exitCode, 0);
    const left = Number(readFileSync(pidFile, "utf8"));
    try {
      await waitUntil(() => ended(left), "the end of what the worker left", 5_000);
    } finally {
      if (!ended(left)) process.kill(left, "SIGKILL");
    }
  });

  test("a cancel ends what the worker took out of its group too", async () => {
    // A session of its own is out of reach of the group's kill, and once the
    // worker is gone nothing else would end it.
    const folder = scratch("away-");
    const pidFile = join(folder, "away.pid");
    const worker = `const c = require("node:child_process").spawn("sleep", ["600"], { stdio: "ignore", detached: true });
      c.on("spawn", () => require("node:fs").writeFileSync(${JSON.stringify(pidFile)}, String(c.pid)));
      setInterval(() => {}, 60_000);`;
    const controller = new AbortController();
    const running = runWorker(process.execPath, ["-e", worker], folder, process.env, controller.signal);
    await waitUntil(() => existsSync(pidFile) && readFileSync(pidFile, "utf8") !== "", "the detached child's pid file");
    const away = Number(readFileSync(pidFile, "utf8"));
    controller.abort();
    const outcome = await running;
    assert.equal(outcome.cancelled, true);
    await awaitEnded(away, "the end of what the worker took out of its group");
  });

  test("a missing executable ends with exit code null and the error in standard error", async () => {
    const folder = scratch("missing-");
    const outcome = await runWorker(join(folder, "no-such-agent"), ["-p", "x"], folder, undefined, null);
    assert.equal(outcome.exitCode, null);
    assert.match(outcome.stderr, /ENOENT/);
    assert.equal(workerSucceeded(outcome), false);
  });
});
