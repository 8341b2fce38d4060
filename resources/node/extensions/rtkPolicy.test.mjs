import assert from "node:assert/strict";
import { test } from "node:test";

import registerRtkExtension from "./rtk-vund-extension.mjs";
import {
  MINIMUM_RTK_VERSION,
  compareVersions,
  parseRtkVersion,
  rewriteCommandResult,
  supportsRtkRewrite,
} from "./rtkPolicy.mjs";

test("parseRtkVersion reads the version after the tool's name", () => {
  assert.equal(MINIMUM_RTK_VERSION, "0.23.0");
  assert.deepEqual(parseRtkVersion("rtk 0.23.0"), { raw: "0.23.0", parts: [0, 23, 0] });
  assert.deepEqual(parseRtkVersion("RTK v1.2.3-rc.1\n"), { raw: "1.2.3", parts: [1, 2, 3] });
  assert.deepEqual(parseRtkVersion("x rtk  007.1.2+build"), { raw: "007.1.2", parts: [7, 1, 2] });
  for (const output of ["rtk 1.2", "grtk 1.2.3", "1.2.3", "", null, undefined]) {
    assert.equal(parseRtkVersion(output), null, String(output));
  }
});

test("compareVersions takes arrays or version texts", () => {
  assert.equal(compareVersions([0, 23, 0], "0.23.0"), 0);
  assert.equal(compareVersions("1.0.0", "0.99.99"), 1);
  assert.equal(compareVersions("v0.22.9", [0, 23, 0]), -1);
  assert.equal(compareVersions("0.23", "0.23.0"), null);
  assert.equal(compareVersions([1, 2], "1.2.0"), null);
  assert.equal(compareVersions(undefined, "1.2.0"), null);
});

test("supportsRtkRewrite needs 0.23.0 or later and not disabled", () => {
  assert.equal(supportsRtkRewrite("rtk 0.23.0"), true);
  assert.equal(supportsRtkRewrite("rtk 1.0.0", false), true);
  assert.equal(supportsRtkRewrite("rtk 0.22.9"), false);
  assert.equal(supportsRtkRewrite("rtk 1.0.0", true), false);
  assert.equal(supportsRtkRewrite("não instalado"), false);
});

test("rewriteCommandResult keeps the command unless a different rewrite succeeded", () => {
  const ok = (stdout) => ({ code: 0, stdout });
  assert.equal(rewriteCommandResult("git status", ok("  rtk git status\n")), "rtk git status");
  assert.equal(rewriteCommandResult("git status", ok("git status\n")), "git status");
  assert.equal(rewriteCommandResult("git status", ok("   ")), "git status");
  assert.equal(rewriteCommandResult("git status", { code: 1, stdout: "rtk git status" }), "git status");
  assert.equal(rewriteCommandResult("git status", { code: 0 }), "git status");
  assert.equal(rewriteCommandResult("  RTK.exe git status", ok("other")), "  RTK.exe git status");
  assert.equal(rewriteCommandResult("rtk\tls", ok("other")), "rtk\tls");
  assert.equal(rewriteCommandResult("rtkls", ok("rtk rtkls")), "rtk rtkls");
  assert.equal(rewriteCommandResult("   ", ok("x")), "   ");
  assert.equal(rewriteCommandResult(42, ok("x")), "");
});

// The agent's extension API, as far as the extension uses it.
function fakeAgent({ version = "rtk 0.23.0", rewrite = (cmd) => ({ code: 0, stdout: `rtk ${cmd}\n` }) } = {}) {
  const handlers = new Map();
  const runs = [];
  const zevo = {
    on(event, handler) {
      handlers.set(event, handler);
    },
    async exec(command, args, options) {
      runs.push({ command, args, options });
      if (args[0] === "--version") {
        if (version instanceof Error) throw version;
        return { code: 0, stdout: version };
      }
      return rewrite(args[1]);
    },
  };
  registerRtkExtension(zevo);
  const toolCall = async (toolName, input) => {
    const event = { toolName, input };
    await handlers.get("tool_call")(event);
    return event.input;
  };
  return { runs, toolCall };
}

test("the extension rewrites bash commands through rtk", async () => {
  const agent = fakeAgent();
  assert.deepEqual(await agent.toolCall("bash", { command: "git status" }), { command: "rtk git status" });
  assert.deepEqual(agent.runs, [
    { command: "rtk", args: ["--version"], options: { timeout: 1000 } },
    { command: "rtk", args: ["rewrite", "git status"], options: { timeout: 2000 } },
  ]);
  // The readiness check runs once per agent.
  await agent.toolCall("bash", { command: "ls" });
  assert.equal(agent.runs.filter((r) => r.args[0] === "--version").length, 1);
});

test("the extension leaves other calls alone", async () => {
  const agent = fakeAgent();
  assert.deepEqual(await agent.toolCall("read", { command: "git status" }), { command: "git status" });
  assert.deepEqual(await agent.toolCall("bash", { command: "rtk git status" }), { command: "rtk git status" });
  assert.deepEqual(await agent.toolCall("bash", { command: "  " }), { command: "  " });
  assert.deepEqual(await agent.toolCall("bash", { command: 7 }), { command: 7 });
  assert.deepEqual(await agent.toolCall("bash", undefined), undefined);
  assert.equal(agent.runs.filter((r) => r.args[0] === "rewrite").length, 0);
});

test("the extension does nothing when rtk is old, missing or failing", async () => {
  for (const version of ["rtk 0.22.0", new Error("rtk: not found")]) {
    const agent = fakeAgent({ version });
    assert.deepEqual(await agent.toolCall("bash", { command: "git status" }), { command: "git status" });
  }
  const cases = [
    () => ({ code: 0, stdout: "git status" }),
    () => ({ code: 0, stdout: "  " }),
    () => ({ code: 3, stdout: "rtk git status" }),
    () => {
      throw new Error("timeout");
    },
  ];
  for (const rewrite of cases) {
    const agent = fakeAgent({ rewrite });
    assert.deepEqual(await agent.toolCall("bash", { command: "git status" }), { command: "git status" });
  }
});

test("a command that reads as an option never reaches rtk", async () => {
  // rtk would take it as its own option (its help, say) and answer with text
  // that is no rewrite of the command.
  const rewrite = (cmd) => ({ code: 0, stdout: cmd.startsWith("-") ? "Usage: rtk rewrite <CMD>\n" : `rtk ${cmd}\n` });
  for (const command of ["--help", "-h", "--version", "-c ls"]) {
    const agent = fakeAgent({ rewrite });
    assert.deepEqual(await agent.toolCall("bash", { command }), { command }, command);
    assert.equal(agent.runs.filter((r) => r.args[0] === "rewrite").length, 0, command);
  }
});
