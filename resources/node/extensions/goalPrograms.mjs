// @ts-check
// A goal that is one step of a pipeline program: `program start` begins a
// run, and a step's validation or manual confirmation moves it on. Program
// runs are not built yet; the hooks below keep their places in the goal's
// commands.
import * as pipelines from "./pipelinePrograms.mjs";

/** @typedef {import("./goalState.mjs").Goal} Goal */
/** @typedef {import("./goalState.mjs").Ctx} Ctx */
/** @typedef {import("./goalState.mjs").GoalRuntime} GoalRuntime */

export { pipelines };

/**
 * Sub-commands that start with `program`: null until they exist, so the
 * word gets the unknown-action answer.
 * @type {null | ((rt: GoalRuntime, argument: string, ctx: Ctx) => Promise<void> | void)}
 */
export const programSubcommand = null;

/**
 * After a step's goal was validated (or failed validation) or confirmed by
 * hand: starts the program's next step, if the goal belongs to a run.
 * @param {GoalRuntime} rt @param {Goal} goal @param {"passed" | "failed"} outcome @param {Ctx} ctx
 */
export function advanceProgramRun(rt, goal, outcome, ctx) {}
