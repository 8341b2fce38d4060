// @ts-check
// A goal that is one step of a pipeline program: `program start` loads an
// imported program and starts a goal for its first step; a step's
// validation or manual confirmation starts the goal of the next one (or of
// its failure branch). Each step is a goal of its own, with the program's
// limits as budgets; there is no second loop.
import { closeSync, lstatSync } from "node:fs";
import { dirname, join } from "node:path";

import { openFolderBeneath, openOwnFolder } from "./beneath.mjs";
import { readBounded } from "./boundedRead.mjs";
import * as pipelines from "./pipelinePrograms.mjs";
import { parseValidationCommands } from "./goalValidation.mjs";
import { decodeBase64Option, optionOf } from "./goalOptions.mjs";
import { makeInitialPrompt } from "./goalPrompts.mjs";
import {
  clampWhole, cut, MAX_CONTINUATIONS, MAX_GOAL_DELEGATIONS, MAX_GOAL_DURATION_SECONDS, MAX_OBJECTIVE_CHARS,
  MIN_GOAL_DURATION_SECONDS, newGoal, sessionFolder,
} from "./goalState.mjs";

/** @typedef {import("./goalState.mjs").Goal} Goal */
/** @typedef {import("./goalState.mjs").Ctx} Ctx */
/** @typedef {import("./goalState.mjs").GoalRuntime} GoalRuntime */
/** @typedef {import("./pipelinePrograms.mjs").PipelineProgram} PipelineProgram */

export { pipelines };

export const PROGRAM_USAGE_TEXT = "Uso: /studio-goal program start <programId> --objective64=<base64>";
export const PROGRAM_START_USAGE_TEXT =
  "Uso: /studio-goal program start <programId> --objective64=<base64> [--validators64=<base64>]";
export const PROGRAM_ACTIVE_TEXT = "Já existe um objetivo ativo nesta sessão. Pause ou pare antes de iniciar um programa.";
// The application's own listing names such a project's `.vund` the same way.
export const VUND_OUTSIDE_TEXT = "a pasta .vund do projeto aponta para fora do projeto";
const READ_FAILED_TEXT = "não foi possível ler o programa: ";
const MANIFEST_FAILED_TEXT = "não foi possível ler o manifesto: ";
// The application's listing gives the same reasons.
const LINKED_IN_PROJECT_TEXT = " é um link simbólico; num projeto o destino não é lido";
const MANIFEST_NOT_JSON_TEXT = "manifest.json não é JSON válido";

const PROGRAM_ID = /^[a-z0-9](?:[a-z0-9-]{0,62}[a-z0-9])?$/;
// The schema's own limit, in bytes of the file: a longer file is refused
// by the read rather than read whole.
const MAX_PROGRAM_FILE_BYTES = pipelines.PROGRAM_LIMITS.maxProgramBytes;
// What makes a place count as holding no program, as a missing file does.
const NO_FILE = new Set(["ENOENT", "ENOTDIR"]);
// The application's listing reads a manifest up to this size.
const MAX_MANIFEST_FILE_BYTES = 64 * 1024 * 1024;

/** @param {unknown} error */
const messageOf = (error) => (error instanceof Error ? error.message : String(error));

/**
 * Why the file `name` of a program folder could not be read, in the words
 * of the application's listing where it has its own; else the error's text.
 * @param {unknown} error @param {string} name @param {number} limit the read's
 */
function readFailure(error, name, limit) {
  switch (/** @type {NodeJS.ErrnoException} */ (error).code) {
    case "ELOOP":
      return name + LINKED_IN_PROJECT_TEXT;
    case "EISDIR":
      return `${name} é uma pasta`;
    case "EINVAL":
      return `${name} não é um arquivo comum`;
    case "EFBIG":
      return `${name} excede ${limit} bytes`;
    default:
      return messageOf(error);
  }
}

/**
 * The text of a file as the application's reader takes it: UTF-8 only (a
 * replaced byte would make a program the listing refuses run), a byte order
 * mark kept, as no JSON text starts with one.
 * @param {Buffer} bytes
 */
const strictText = (bytes) => new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);

/**
 * The bytes of the file `name` in the program folder `dir`, read as the
 * application's listing reads it: null when there is none, or else the
 * bytes or why they cannot be read. Links are followed only with `follow`
 * (a loop of them leads to no file).
 * @param {string} dir @param {string} name @param {number} limit @param {boolean} follow
 * @returns {null | { bytes: Buffer } | { reason: string }}
 */
function readFileOf(dir, name, limit, follow) {
  try {
    return { bytes: readBounded(dir + "/" + name, limit, { follow }) };
  } catch (error) {
    const code = /** @type {NodeJS.ErrnoException} */ (error).code ?? "";
    if (NO_FILE.has(code) || (follow && code === "ELOOP")) return null;
    return { reason: readFailure(error, name, limit) };
  }
}

/**
 * The text of the program in the program folder `dir`, or null when the
 * folder holds no program (no manifest, or no program file). A damaged
 * manifest or program file is a damaged program, refused with the reason
 * (the manifest's first), as the application's listing shows it: no copy
 * elsewhere runs in its place.
 * @param {string} dir @param {boolean} follow
 * @returns {string | null}
 */
function readCopy(dir, follow) {
  const manifest = readFileOf(dir, "manifest.json", MAX_MANIFEST_FILE_BYTES, follow);
  if (manifest === null) return null;
  const program = readFileOf(dir, "program.json", MAX_PROGRAM_FILE_BYTES, follow);
  if (program === null) return null;
  if ("reason" in manifest) throw new Error(MANIFEST_FAILED_TEXT + manifest.reason);
  try {
    JSON.parse(strictText(manifest.bytes));
  } catch {
    throw new Error(MANIFEST_FAILED_TEXT + MANIFEST_NOT_JSON_TEXT);
  }
  if ("reason" in program) throw new Error(READ_FAILED_TEXT + program.reason);
  try {
    return strictText(program.bytes);
  } catch {
    throw new Error(READ_FAILED_TEXT + "program.json não é UTF-8");
  }
}

/**
 * The text of the project copy of program `id` in `folder`, or null when
 * there is none. Read as the application's listing reads it, so that a
 * program runs only where the Pipelines tab shows it: `.vund/pipelines` is
 * walked to from the project folder (a link on the way only to a folder
 * inside it), a link at the program's folder is no program, and a link at
 * either of its files a damaged one.
 * @param {string} folder @param {string} id @param {string} shown the folder's path for the texts
 * @returns {string | null}
 */
function readProjectProgram(folder, id, shown) {
  let scope;
  try {
    scope = openOwnFolder(folder, ".vund/pipelines");
  } catch (error) {
    const code = /** @type {NodeJS.ErrnoException} */ (error).code ?? "";
    if (code === "ENOENT" || code === "ENOTDIR") return null;
    throw new Error(READ_FAILED_TEXT + (code === "EXDEV" || code === "ELOOP" ? VUND_OUTSIDE_TEXT : messageOf(error)));
  }
  let program = -1;
  try {
    try {
      program = openFolderBeneath("/proc/self/fd/" + scope, id);
    } catch (error) {
      if (["ENOENT", "ENOTDIR", "ELOOP"].includes(/** @type {NodeJS.ErrnoException} */ (error).code ?? "")) return null;
      throw new Error(READ_FAILED_TEXT + messageOf(error));
    }
    const opened = "/proc/self/fd/" + program;
    try {
      return readCopy(opened, false);
    } catch (error) {
      throw new Error(messageOf(error).replaceAll(opened, shown));
    }
  } finally {
    if (program >= 0) closeSync(program);
    closeSync(scope);
  }
}

/**
 * The text of the user copy in the program folder `dir`, or null when there
 * is none. The user's folder is their own: links at the files there are
 * followed, but a link at the program's folder is no program folder, as the
 * application's listing counts them.
 * @param {string} dir
 * @returns {string | null}
 */
function readUserProgram(dir) {
  let found;
  try {
    found = lstatSync(dir);
  } catch (error) {
    if (NO_FILE.has(/** @type {NodeJS.ErrnoException} */ (error).code ?? "")) return null;
    throw new Error(READ_FAILED_TEXT + messageOf(error));
  }
  return found.isDirectory() ? readCopy(dir, true) : null;
}

/**
 * The program `id` as installed for `folder`: the project copy before the
 * user copy. Throws the text to show.
 * @param {string} id @param {string} folder @param {string} agentDir
 * @returns {PipelineProgram}
 */
export function loadProgram(id, folder, agentDir) {
  if (!PROGRAM_ID.test(id)) throw new Error("id de programa inválido: " + id.slice(0, 80));
  // A FIFO or a device at the name is refused, never waited on or read
  // without end: this runs on the agent's only thread.
  const projectPath = join(folder, ".vund", "pipelines", id, "program.json");
  const userPath = join(agentDir, "pipelines", id, "program.json");
  const places = [
    { path: projectPath, read: () => readProjectProgram(folder, id, dirname(projectPath)) },
    { path: userPath, read: () => readUserProgram(dirname(userPath)) },
  ];
  for (const { path, read } of places) {
    const text = read();
    if (text === null) continue;
    const checked = pipelines.validateProgramSchema(text);
    if (!checked.ok) throw new Error(`programa importado está inválido (${path}): ` + checked.errors.join("; "));
    return checked.program;
  }
  throw new Error(`programa "${id}" não encontrado. Importe-o primeiro pela aba Pipelines.`);
}

/**
 * The goal of one step, stored as a new active goal, with the program's
 * limits as its budgets.
 * @param {GoalRuntime} rt @param {Ctx} ctx
 * @param {{ programId: string, program: PipelineProgram, rootObjective: string, validators: string[],
 *           previousOutcome?: "passed" | "failed" }} run
 * @param {{ stepId: string, prompt: string }} next
 */
function storeStepGoal(rt, ctx, run, next) {
  const step = run.program.steps.find((candidate) => candidate.id === next.stepId);
  const validators = step && Array.isArray(step.validators) ? step.validators : run.validators;
  const { limits } = run.program;
  const goal = newGoal(rt, ctx, {
    objective: next.prompt, criteria: "", validators,
    maxContinuations: clampWhole(limits.maxCycles, 1, MAX_CONTINUATIONS, MAX_CONTINUATIONS),
    maxDelegations: Math.min(MAX_GOAL_DELEGATIONS, limits.maxDelegations),
    maxDurationSeconds: clampWhole(limits.maxDurationSeconds, MIN_GOAL_DURATION_SECONDS, MAX_GOAL_DURATION_SECONDS,
      MAX_GOAL_DURATION_SECONDS),
  });
  return rt.persist({
    ...goal,
    program: {
      programId: run.programId, program: run.program, currentStepId: next.stepId, rootObjective: run.rootObjective,
      validators: run.validators, ...(run.previousOutcome ? { previousOutcome: run.previousOutcome } : {}),
    },
  }, ctx);
}

/**
 * `program start {id} --objective64=… [--validators64=…]`.
 * @param {GoalRuntime} rt @param {string} argument @param {Ctx} ctx
 */
export function programSubcommand(rt, argument, ctx) {
  const words = argument.split(" ").filter(Boolean);
  if (words[0] !== "start") return rt.warn(ctx, PROGRAM_USAGE_TEXT);
  const id = words[1];
  const objective = decodeBase64Option(optionOf(argument, "objective64"));
  if (!id || !objective || !objective.trim()) return rt.warn(ctx, PROGRAM_START_USAGE_TEXT);
  /** @type {string[]} */
  let validators = [];
  const validatorText = decodeBase64Option(optionOf(argument, "validators64")) ?? "";
  if (validatorText.trim()) {
    try {
      validators = parseValidationCommands(validatorText).map((command) => command.display);
    } catch (error) {
      return rt.warn(ctx, "Validadores inválidos: " + messageOf(error));
    }
  }
  if (rt.goal?.status === "active") return rt.refuse(ctx, PROGRAM_ACTIVE_TEXT);
  let program;
  let first;
  const rootObjective = cut(objective, MAX_OBJECTIVE_CHARS);
  try {
    program = loadProgram(id, sessionFolder(ctx), rt.agentDir);
    first = pipelines.nextStepPrompt(program, null, "passed", { objective: rootObjective });
  } catch (error) {
    return rt.warn(ctx, messageOf(error));
  }
  if (!first) return;
  rt.validation?.abort();
  const goal = storeStepGoal(rt, ctx, { programId: id, program, rootObjective, validators }, first);
  rt.info(ctx, `Programa "${program.name}" iniciado (step 1: ${first.stepId}).`);
  rt.zevo.sendUserMessage(makeInitialPrompt(goal));
}

/**
 * After a step's goal was validated (or failed validation) or confirmed by
 * hand: starts the program's next step, if the goal belongs to a run.
 * @param {GoalRuntime} rt @param {Goal} goal @param {"passed" | "failed"} outcome @param {Ctx} ctx
 */
export function advanceProgramRun(rt, goal, outcome, ctx) {
  const run = goal.program;
  if (!run || typeof run !== "object") return;
  let next;
  try {
    next = pipelines.nextStepPrompt(run.program, run.currentStepId, outcome, { objective: run.rootObjective });
  } catch (error) {
    return rt.warn(ctx, messageOf(error));
  }
  const name = String(run.program?.name ?? run.programId);
  if (!next) {
    if (outcome === "passed") rt.info(ctx, `Programa "${name}" concluído: não há mais steps.`);
    return;
  }
  const validators = Array.isArray(run.validators) ? run.validators.filter((/** @type {unknown} */ v) => typeof v === "string") : [];
  const stored = storeStepGoal(rt, ctx, {
    programId: run.programId, program: run.program, rootObjective: String(run.rootObjective ?? ""), validators,
    previousOutcome: outcome,
  }, next);
  rt.zevo.sendUserMessage(makeInitialPrompt(stored));
  rt.info(ctx, `Programa "${name}": avançando para o step "${next.stepId}".`);
}
