// @ts-check
// What the goal extension registers on the agent, and in which order.
import assert from "node:assert/strict";
import { test } from "node:test";

import { createAgent } from "../../../tests/fixtures/zevo/harness.mjs";
import vundStudioGoalExtension from "./vund-studio-goal-extension.mjs";

test("web guidance first, then the command, the tool_call handler, the tools and the session handlers", () => {
  const agent = createAgent();
  /** @type {string[]} */
  const order = [];
  const api = {
    ...agent.api,
    on: (/** @type {string} */ event, /** @type {Function} */ handler) => { order.push(`on:${event}`); agent.api.on(event, handler); },
    registerCommand: (/** @type {string} */ name, /** @type {any} */ spec) => { order.push(`command:${name}`); agent.api.registerCommand(name, spec); },
    registerTool: (/** @type {any} */ tool) => { order.push(`tool:${tool.name}`); agent.api.registerTool(tool); },
  };
  vundStudioGoalExtension(api);
  assert.deepEqual(order, [
    "on:before_agent_start", "tool:tarvo_web_guidance_search", "tool:tarvo_web_guidance_retrieve",
    "command:studio-goal", "on:tool_call", "tool:tarvo_open_browser", "tool:vund_studio_start_parallel_tasks",
    "tool:vund_studio_goal_progress",
    "on:session_start", "on:session_branch", "on:session_stop",
  ]);
  assert.equal(agent.commands.get("studio-goal").description,
    "Controlar o objetivo autônomo do Vund Studio (start, pause, resume, stop, status)");
  const progress = agent.tools.get("vund_studio_goal_progress");
  assert.deepEqual([progress.label, progress.approval], ["Atualizar objetivo do Studio", "read"]);
  assert.equal(progress.description, "Registra um checkpoint verificável no objetivo ativo do Vund Studio ou informa conclusão/bloqueio.");
  const browser = agent.tools.get("tarvo_open_browser");
  assert.deepEqual([browser.label, browser.approval], ["Abrir app dentro do Tarvo", undefined]);
  assert.equal(browser.parameters.safeParse({ url: "x".repeat(2049) }).success, false);
});

test("with no goal the state is idle, in two fields", async () => {
  const agent = createAgent();
  await agent.start(vundStudioGoalExtension);
  assert.deepEqual(agent.notes, [{ text: 'VUND_STUDIO_GOAL_STATE:{"schema":1,"status":"idle"}', level: "info" }]);
  await agent.command("studio-goal", "");
  assert.equal(agent.notes.length, 2);
  assert.equal(agent.entries.length, 1, "nothing stored");
});
