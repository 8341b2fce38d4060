// @ts-check
// The goal extension loaded into every chat agent: one persistent goal per
// chat, pursued over several turns within budgets of continuations, active
// time and delegated work, until the model declares it complete and the
// user has validator commands confirm it (or confirms it by hand). The
// front end drives it with `/studio-goal` and follows the notifications.
//
// The modules beside this one, all written into the same folder:
//   goalState.mjs     the record, its limits and clock, snapshots
//   goalCommands.mjs  the studio-goal command and restoration
//   goalOptions.mjs   the `--name=value` words every sub-command reads
//   goalTurns.mjs     turn ends, the `task` budget, the progress tool
//   goalPrompts.mjs   the initial and continuation prompts
//   goalBrowser.mjs   the internal browser tool
//   goalParallel.mjs  what the goal's Builder records allow
//   goalParallelPlan.mjs, goalParallelBatch.mjs, goalParallelOutcome.mjs,
//   goalParallelResult.mjs  Builder teams, batch requests and their results
//   goalPrograms.mjs  pipeline program runs
//   goalValidation.mjs, pipelinePrograms.mjs, modernWebGuidance.mjs
import registerModernWebGuidance from "./modernWebGuidance.mjs";
import { registerBrowserTool } from "./goalBrowser.mjs";
import { COMMAND_DESCRIPTION, COMMAND_NAME, restoreGoal, runStudioGoal } from "./goalCommands.mjs";
import { registerParallelTool } from "./goalParallelBatch.mjs";
import { GoalRuntime } from "./goalState.mjs";
import { onToolCall, onTurnEnd, registerProgressTool } from "./goalTurns.mjs";

/** @typedef {import("./goalState.mjs").Ctx} Ctx */

/**
 * Called once by the agent when it loads the module. Every call makes a
 * goal of its own: a new agent process over the same session entries.
 * @param {any} zevo
 */
export default function vundStudioGoalExtension(zevo) {
  registerModernWebGuidance(zevo);
  const rt = new GoalRuntime(zevo);
  zevo.registerCommand(COMMAND_NAME, {
    description: COMMAND_DESCRIPTION,
    handler: (/** @type {string} */ args, /** @type {Ctx} */ ctx) => runStudioGoal(rt, args, ctx),
  });
  zevo.on("tool_call", (/** @type {any} */ event, /** @type {Ctx} */ ctx) => onToolCall(rt, event, ctx));
  registerBrowserTool(zevo, rt);
  registerParallelTool(zevo, rt);
  registerProgressTool(zevo, rt);
  zevo.on("session_start", (/** @type {any} */ event, /** @type {Ctx} */ ctx) => restoreGoal(rt, "session_start", ctx));
  zevo.on("session_branch", (/** @type {any} */ event, /** @type {Ctx} */ ctx) => restoreGoal(rt, "session_branch", ctx));
  zevo.on("session_stop", (/** @type {any} */ event, /** @type {Ctx} */ ctx) => onTurnEnd(rt, event, ctx));
}
