// @ts-check
// Pipeline programs as the goal extension reads them: validating a program
// document and working out which step comes next, with its prompt. Nothing
// a program holds is ever run here, and there is no loop: each step is one
// ordinary goal, whose own bounded continuations do the retrying.
//
// The validator is the twin of the application's own import check, with
// the same rules and messages: texts are measured in characters (the whole
// program in bytes of its UTF-8), white space is JavaScript's and U+0085,
// and a number in a program text is judged as written (6.0 is no integer).
// Unknown keys are warned of in the byte order of their UTF-8. It differs
// only in that a step's `validators` (checked like the goal's own, there
// too) are kept here, where the application leaves them out of an import
// with a warning.
import { parseValidationCommands } from "./goalValidation.mjs";

export const GOAL_ENGINE_CEILINGS = Object.freeze({
  maxCycles: 8, minDurationSeconds: 60, maxDurationSeconds: 7200, maxDelegations: 2, maxObjectiveChars: 8000,
});
export const PIPELINE_SCHEMA_VERSION = 1;
export const PROGRAM_LIMITS = Object.freeze({
  maxSteps: 50, maxPromptTemplateChars: 8000, maxNameChars: 200, maxDescriptionChars: 2000,
  maxProgramBytes: 524288, maxVariableChars: 4000,
});
export const TEMPLATE_VARIABLES = Object.freeze(["objective", "programName", "stepId", "previousStepId", "previousOutcome"]);
export const STEP_OUTCOMES = Object.freeze(["passed", "failed"]);

const PROGRAM_KEYS = new Set(["schemaVersion", "id", "name", "description", "limits", "steps"]);
const LIMIT_KEYS = Object.freeze(["maxCycles", "maxDurationSeconds", "maxDelegations"]);
const STEP_KEYS = new Set(["id", "promptTemplate", "validators", "onFailure", "onSuccess"]);
const EXECUTABLE_KEYS = new Set(["run", "shell", "command", "commands", "exec", "script", "scripts", "hook", "hooks",
  "task", "tasks", "uses", "env"]);
const RESERVED_IDS = new Set(["con", "prn", "aux", "nul",
  ...Array.from({ length: 9 }, (_, i) => `com${i + 1}`), ...Array.from({ length: 9 }, (_, i) => `lpt${i + 1}`)]);
const ID_PATTERN = /^[a-z0-9](?:[a-z0-9-]{0,62}[a-z0-9])?$/;
// White space as both checks trim it: JavaScript's, which counts U+FEFF,
// and U+0085, which Unicode counts.
const PLACEHOLDER_PATTERN = /\{\{[\s\u0085]*([A-Za-z][A-Za-z0-9_]*)[\s\u0085]*\}\}/g;
const EDGE_SPACE = /^[\s\u0085]+|[\s\u0085]+$/g;
const LONE_SURROGATE = /\p{Surrogate}/u;
const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;
const LIMIT_BOUNDS = Object.freeze({
  maxCycles: [1, GOAL_ENGINE_CEILINGS.maxCycles],
  maxDurationSeconds: [GOAL_ENGINE_CEILINGS.minDurationSeconds, GOAL_ENGINE_CEILINGS.maxDurationSeconds],
  maxDelegations: [0, GOAL_ENGINE_CEILINGS.maxDelegations],
});
const MAX_STEP_VALIDATORS = 5;
const SHOWN_CHARS = 80;

/**
 * @typedef {{ maxCycles: number, maxDurationSeconds: number, maxDelegations: number }} PipelineLimits
 * @typedef {{ id: string, promptTemplate: string, validators?: string[], onFailure?: { branchTo: string },
 *             onSuccess?: { end: true } }} PipelineStep
 * @typedef {{ schemaVersion: 1, id: string, name: string, description: string, limits: PipelineLimits,
 *             steps: PipelineStep[] }} PipelineProgram
 * @typedef {{ ok: true, program: PipelineProgram, warnings: string[] }
 *         | { ok: false, errors: string[], warnings: string[] }} SchemaAnswer
 */

/** @param {unknown} value @returns {value is Record<string, unknown>} */
function isPlainObject(value) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** @param {Record<string, unknown>} object @param {string} key */
const has = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

/** @param {string} path @param {string} key */
function ignoredKeyWarning(path, key) {
  return EXECUTABLE_KEYS.has(key)
    ? `campo executável \`${path}${key}\` ignorado: importar um programa nunca executa comandos, hooks ou tarefas`
    : `campo desconhecido \`${path}${key}\` ignorado`;
}

/** @param {string} text */
const trimSpace = (text) => text.replace(EDGE_SPACE, "");

/** Characters, a surrogate pair counting once. @param {string} text */
const charCount = (text) => [...text].length;

/** The first `n` characters of a text. @param {string} text @param {number} n */
const takeChars = (text, n) => [...text].slice(0, n).join("");

/**
 * The written text of each number at most two levels deep in a JSON text
 * that parsed, keyed by its path (JSON of the keys); a repeated key counts
 * with its last value, as JSON.parse's. A parsed 6.0 no longer says so.
 * @param {string} text @returns {Map<string, string>}
 */
function numberTexts(text) {
  /** @type {Map<string, string>} */
  const out = new Map();
  /** @type {string[]} */
  const path = [];
  let i = 0;
  const skipSpace = () => { while (" \t\n\r".includes(text[i] ?? "x")) i++; };
  const skipString = () => {
    const start = i++;
    while (i < text.length && text[i] !== '"') i += text[i] === "\\" ? 2 : 1;
    i++;
    return text.slice(start, i);
  };
  const skipComposite = () => {
    let depth = 0;
    while (i < text.length) {
      const c = text[i];
      if (c === '"') { skipString(); continue; }
      i++;
      if (c === "{" || c === "[") depth++;
      if ((c === "}" || c === "]") && --depth === 0) return;
    }
  };
  const value = () => {
    skipSpace();
    const c = text[i];
    if (c === "{" && path.length < 2) return object();
    if (c === "{" || c === "[") return skipComposite();
    if (c === '"') return void skipString();
    const start = i;
    while (i < text.length && /[-+.0-9A-Za-z]/.test(text[i])) i++;
    if (c === "-" || (c >= "0" && c <= "9")) out.set(JSON.stringify(path), text.slice(start, i));
  };
  const object = () => {
    i++;
    for (skipSpace(); text[i] === '"'; skipSpace()) {
      path.push(String(JSON.parse(skipString())));
      skipSpace();
      i++;
      value();
      path.pop();
      skipSpace();
      if (text[i] !== ",") break;
      i++;
    }
    i++;
  };
  value();
  return out;
}

/**
 * Where `index` is, as the application's JSON reader says it: in bytes of
 * the line, `ahead` bytes past the character there (its reader points one
 * byte past the character it looked at).
 * @param {string} text @param {number} index @param {number} [ahead]
 */
function positionText(text, index, ahead = 0) {
  const lineStart = text.lastIndexOf("\n", index - 1) + 1;
  const line = text.slice(0, lineStart).split("\n").length;
  return ` at line ${line} column ${Buffer.byteLength(text.slice(lineStart, index), "utf8") + ahead}`;
}

/**
 * From just inside a string that parsed: the index after it, or what the
 * application's reader says of a lone surrogate written as an escape.
 * @param {string} text @param {number} at @returns {number | string}
 */
function afterString(text, at) {
  const hex = (/** @type {number} */ from) => parseInt(text.slice(from, from + 4), 16);
  const trailing = (/** @type {number} */ unit) => unit >= 0xdc00 && unit <= 0xdfff;
  let i = at;
  while (text[i] !== '"') {
    if (text[i] !== "\\" || text[i + 1] !== "u") {
      i += text[i] === "\\" ? 2 : 1;
      continue;
    }
    const first = hex(i + 2);
    i += 6;
    if (trailing(first)) return "lone leading surrogate in hex escape" + positionText(text, i);
    if (first < 0xd800 || first > 0xdbff) continue;
    if (text[i] !== "\\") return "unexpected end of hex escape" + positionText(text, i, 1);
    if (text[i + 1] !== "u") return "unexpected end of hex escape" + positionText(text, i + 1, 1);
    i += 6;
    if (!trailing(hex(i - 4))) return "lone leading surrogate in hex escape" + positionText(text, i);
  }
  return i + 1;
}

/**
 * What the application's JSON reader refuses in a text JSON.parse took,
 * worded as it words it: a nesting 128 deep, a number beyond a double or a
 * lone surrogate written as an escape. The first in the text, or null.
 * @param {string} text @returns {string | null}
 */
function readerRefusal(text) {
  let depth = 0;
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === '"') {
      const after = afterString(text, i + 1);
      if (typeof after === "string") return after;
      i = after;
      continue;
    }
    if (c === "-" || (c >= "0" && c <= "9")) {
      const start = i;
      while (i < text.length && "+-.0123456789eE".includes(text[i])) i++;
      if (!Number.isFinite(Number(text.slice(start, i)))) return "number out of range" + positionText(text, i);
      continue;
    }
    if ((c === "[" || c === "{") && ++depth === 128) return "recursion limit exceeded" + positionText(text, i, 1);
    if (c === "]" || c === "}") depth--;
    i++;
  }
  return null;
}

/**
 * An integer as written, or null: "6.0" and "1e1" are none, nor is a
 * magnitude beyond a signed 64-bit number. Without the text, a safe integer.
 * @param {unknown} value @param {string | undefined} written @returns {bigint | null}
 */
function wholeNumber(value, written) {
  if (typeof value !== "number") return null;
  if (written === undefined) return Number.isSafeInteger(value) ? BigInt(value) : null;
  if (/[.eE]/.test(written)) return null;
  const whole = BigInt(written);
  return whole >= INT64_MIN && whole <= INT64_MAX ? whole : null;
}

/** @param {unknown} value */
function compactJson(value) {
  try {
    return String(JSON.stringify(value));
  } catch {
    return String(value);
  }
}

// One check of a document: the messages it collects, in order.
class Check {
  /** @param {Map<string, string>} numbers the written numbers of a program text */
  constructor(numbers) {
    this.numbers = numbers;
    /** @type {string[]} */
    this.errors = [];
    /** @type {string[]} */
    this.warnings = [];
  }

  /** @param {Record<string, unknown>} object @param {Set<string> | readonly string[]} known @param {string} path */
  unknownKeys(object, known, path) {
    const isKnown = (/** @type {string} */ key) => (known instanceof Set ? known.has(key) : known.includes(key));
    // In the byte order of their UTF-8, as the application visits them.
    const keys = Object.keys(object).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    for (const key of keys) if (!isKnown(key)) this.warnings.push(ignoredKeyWarning(path, key));
  }

  /** @param {unknown} value @param {string} label @returns {string | null} */
  id(value, label) {
    if (typeof value !== "string") return this.fail(`${label} precisa ser texto`);
    if (!ID_PATTERN.test(value)) {
      return this.fail(`${label} “${takeChars(value, SHOWN_CHARS)}” precisa ser um slug minúsculo (a-z, 0-9, hífen; até 64 caracteres)`);
    }
    if (RESERVED_IDS.has(value)) return this.fail(`${label} “${value}” é um nome reservado do sistema`);
    return value;
  }

  /** @param {unknown} value @param {string} label @param {number} max @param {boolean} required @returns {string | null} */
  text(value, label, max, required) {
    if (typeof value !== "string") return this.fail(`${label} precisa ser texto`);
    const trimmed = trimSpace(value);
    if (!trimmed && required) return this.fail(`${label} não pode ser vazio`);
    if (charCount(trimmed) > max) return this.fail(`${label} excede ${max} caracteres`);
    return trimmed;
  }

  /** @param {unknown} value */
  schemaVersion(value) {
    const written = typeof value === "number" ? this.numbers.get(JSON.stringify(["schemaVersion"])) : undefined;
    if (wholeNumber(value, written) === BigInt(PIPELINE_SCHEMA_VERSION) && (written ?? "1") === "1") return;
    this.errors.push(`schemaVersion ${written ?? compactJson(value)} não suportado (esperado ${PIPELINE_SCHEMA_VERSION})`);
  }

  /** @param {string} text @returns {null} */
  fail(text) {
    this.errors.push(text);
    return null;
  }

  /** @param {unknown} limits @returns {PipelineLimits | null} */
  limits(limits) {
    if (!isPlainObject(limits)) return this.fail("limits precisa ser um objeto");
    this.unknownKeys(limits, LIMIT_KEYS, "limits.");
    const missing = LIMIT_KEYS.filter((key) => !has(limits, key));
    for (const key of missing) this.errors.push(`campo obrigatório \`limits.${key}\` ausente`);
    if (missing.length > 0) return null;
    /** @type {Record<string, number>} */
    const out = {};
    let valid = true;
    for (const key of LIMIT_KEYS) {
      const [min, ceiling] = LIMIT_BOUNDS[/** @type {keyof typeof LIMIT_BOUNDS} */ (key)];
      const whole = wholeNumber(limits[key], this.numbers.get(JSON.stringify(["limits", key])));
      let problem = null;
      if (whole === null) problem = `limits.${key} precisa ser um número inteiro`;
      else if (whole < BigInt(min)) problem = `limits.${key} precisa ser no mínimo ${min}`;
      else if (whole > BigInt(ceiling)) problem = `limits.${key} (${whole}) excede o teto do Roro Zedevi (${ceiling})`;
      if (problem === null) {
        // -0 is written as 0 in a file, so the program holds 0.
        out[key] = Number(whole);
      } else {
        this.errors.push(problem);
        valid = false;
      }
    }
    return valid ? /** @type {PipelineLimits} */ (/** @type {unknown} */ (out)) : null;
  }

  /** @param {unknown} value @param {string} label @returns {string | null} */
  template(value, label) {
    const field = `${label}.promptTemplate`;
    if (typeof value !== "string") return this.fail(`${field} precisa ser texto`);
    const trimmed = trimSpace(value);
    if (!trimmed) return this.fail(`${field} não pode ser vazio`);
    if (charCount(trimmed) > PROGRAM_LIMITS.maxPromptTemplateChars) {
      return this.fail(`${field} excede ${PROGRAM_LIMITS.maxPromptTemplateChars} caracteres`);
    }
    for (const match of trimmed.matchAll(PLACEHOLDER_PATTERN)) {
      if (TEMPLATE_VARIABLES.includes(match[1])) continue;
      this.errors.push(`${field} usa a variável desconhecida {{${match[1]}}} (permitidas: ${TEMPLATE_VARIABLES.join(", ")})`);
    }
    return trimmed;
  }

  /** @param {unknown} value @param {string} label @returns {string[] | null} */
  validators(value, label) {
    if (!Array.isArray(value)) return this.fail(`${label}.validators precisa ser uma lista de comandos`);
    if (value.length > MAX_STEP_VALIDATORS) return this.fail(`${label}.validators aceita no máximo 5 comandos`);
    if (value.some((item) => typeof item !== "string")) return this.fail(`${label}.validators aceita apenas comandos em texto`);
    if (value.length === 0) return [];
    try {
      return parseValidationCommands(value.join("\n")).map((command) => command.display);
    } catch (error) {
      return this.fail(`${label}.validators inválidos: ${error instanceof Error ? error.message : String(error)}`);
    }
  }

  /** @param {unknown} steps @returns {PipelineStep[]} */
  steps(steps) {
    if (!Array.isArray(steps)) return this.fail("steps precisa ser uma lista") ?? [];
    if (steps.length === 0) return this.fail("steps precisa ter ao menos um step") ?? [];
    if (steps.length > PROGRAM_LIMITS.maxSteps) return this.fail("steps excede o máximo de 50 steps") ?? [];
    /** @type {Map<string, number>} */
    const recorded = new Map();
    /** @type {{ index: number, label: string, target: string }[]} */
    const branches = [];
    /** @type {PipelineStep[]} */
    const out = [];
    steps.forEach((element, index) => {
      const step = this.step(element, index, recorded, branches);
      if (step) out.push(step);
    });
    for (const { index, label, target } of branches) {
      const at = recorded.get(target);
      if (at === undefined) {
        this.errors.push(`${label}.onFailure.branchTo aponta para o step inexistente “${takeChars(target, SHOWN_CHARS)}”`);
      } else if (at <= index) {
        this.errors.push(`${label}.onFailure.branchTo precisa apontar para um step posterior (“${target}” criaria um ciclo; repetição é papel do goal de cada step)`);
      }
    }
    return out;
  }

  /**
   * One element of `steps`; the step when its id passed.
   * @param {unknown} element @param {number} index @param {Map<string, number>} recorded
   * @param {{ index: number, label: string, target: string }[]} branches
   * @returns {PipelineStep | null}
   */
  step(element, index, recorded, branches) {
    const label = `steps[${index}]`;
    if (!isPlainObject(element)) return this.fail(`${label} precisa ser um objeto`);
    this.unknownKeys(element, STEP_KEYS, `${label}.`);
    let id = null;
    if (!has(element, "id")) {
      this.errors.push(`campo obrigatório \`${label}.id\` ausente`);
    } else {
      id = this.id(element.id, `${label}.id`);
      if (id !== null) {
        const earlier = recorded.get(id);
        if (earlier !== undefined) this.errors.push(`${label}.id “${id}” duplicado (já usado em steps[${earlier}])`);
        else recorded.set(id, index);
      }
    }
    /** @type {PipelineStep} */
    const step = { id: id ?? "", promptTemplate: "" };
    if (!has(element, "promptTemplate")) this.errors.push(`campo obrigatório \`${label}.promptTemplate\` ausente`);
    else step.promptTemplate = this.template(element.promptTemplate, label) ?? "";
    if (has(element, "validators")) {
      const validators = this.validators(element.validators, label);
      if (validators) step.validators = validators;
    }
    if (has(element, "onFailure")) this.onFailure(element.onFailure, label, index, step, branches);
    if (has(element, "onSuccess")) this.onSuccess(element.onSuccess, label, step);
    return id === null ? null : step;
  }

  /**
   * @param {unknown} value @param {string} label @param {number} index @param {PipelineStep} step
   * @param {{ index: number, label: string, target: string }[]} branches
   */
  onFailure(value, label, index, step, branches) {
    if (!isPlainObject(value)) return void this.errors.push(`${label}.onFailure precisa ser um objeto`);
    this.unknownKeys(value, ["branchTo"], `${label}.onFailure.`);
    if (!has(value, "branchTo")) return void this.errors.push(`campo obrigatório \`${label}.onFailure.branchTo\` ausente`);
    const target = value.branchTo;
    if (typeof target !== "string") return void this.errors.push(`${label}.onFailure.branchTo precisa ser texto`);
    step.onFailure = { branchTo: target };
    branches.push({ index, label, target });
  }

  /** @param {unknown} value @param {string} label @param {PipelineStep} step */
  onSuccess(value, label, step) {
    if (!isPlainObject(value)) return void this.errors.push(`${label}.onSuccess precisa ser um objeto`);
    this.unknownKeys(value, ["end"], `${label}.onSuccess.`);
    if (value.end !== true) return void this.errors.push(`${label}.onSuccess.end precisa ser true quando onSuccess é informado`);
    step.onSuccess = { end: true };
  }
}

/**
 * The value to check, or the single error that ends the check early.
 * @param {unknown} raw
 * @returns {{ value: Record<string, unknown>, numbers: Map<string, string> } | { error: string }}
 */
function readProgram(raw) {
  const tooLarge = `programa excede ${PROGRAM_LIMITS.maxProgramBytes} bytes`;
  let value = raw;
  if (typeof raw === "string") {
    // Bytes of its UTF-8 text, as the application counts a program file.
    if (Buffer.byteLength(raw, "utf8") > PROGRAM_LIMITS.maxProgramBytes) return { error: tooLarge };
    // No UTF-8 file holds half of a surrogate pair: such a text is no program
    // the application could read.
    if (LONE_SURROGATE.test(raw)) return { error: "JSON inválido: invalid unicode code point" };
    try {
      value = JSON.parse(raw);
    } catch (error) {
      return { error: "JSON inválido: " + (error instanceof Error ? error.message : String(error)) };
    }
    const refusal = readerRefusal(raw);
    if (refusal !== null) return { error: "JSON inválido: " + refusal };
  }
  if (!isPlainObject(value)) return { error: "o programa precisa ser um objeto JSON" };
  if (typeof raw !== "string") {
    let text;
    try {
      text = JSON.stringify(value);
    } catch {
      return { error: "o programa não é serializável como JSON" };
    }
    if (typeof text !== "string") return { error: "o programa não é serializável como JSON" };
    if (Buffer.byteLength(text, "utf8") > PROGRAM_LIMITS.maxProgramBytes) return { error: tooLarge };
  }
  return { value, numbers: typeof raw === "string" ? numberTexts(raw) : new Map() };
}

/**
 * Checks a program text or an already-read value. Never throws.
 * @param {unknown} raw
 * @returns {SchemaAnswer}
 */
export function validateProgramSchema(raw) {
  const read = readProgram(raw);
  if ("error" in read) return { ok: false, errors: [read.error], warnings: [] };
  const doc = read.value;
  const check = new Check(read.numbers);
  check.unknownKeys(doc, PROGRAM_KEYS, "");
  if (has(doc, "schemaVersion")) check.schemaVersion(doc.schemaVersion);
  for (const key of ["id", "name", "description", "limits", "steps"]) {
    if (!has(doc, key)) check.errors.push(`campo obrigatório \`${key}\` ausente`);
  }
  const id = has(doc, "id") ? check.id(doc.id, "id") : null;
  const name = has(doc, "name") ? check.text(doc.name, "name", PROGRAM_LIMITS.maxNameChars, true) : null;
  const description = has(doc, "description")
    ? check.text(doc.description, "description", PROGRAM_LIMITS.maxDescriptionChars, false)
    : "";
  const limits = has(doc, "limits") ? check.limits(doc.limits) : null;
  const steps = has(doc, "steps") ? check.steps(doc.steps) : [];
  if (check.errors.length > 0 || id === null || name === null || description === null || limits === null) {
    return { ok: false, errors: check.errors, warnings: check.warnings };
  }
  return {
    ok: true,
    program: { schemaVersion: PIPELINE_SCHEMA_VERSION, id, name, description, limits, steps },
    warnings: check.warnings,
  };
}

/**
 * Cut to `limit` UTF-16 code units.
 * @param {string} text @param {number} limit
 */
const cutUnits = (text, limit) => (text.length > limit ? text.slice(0, limit) : text);

/**
 * The step to run after `currentStepId` ended with `previousStepOutcome`
 * (the first step when there is no current one), with its rendered prompt;
 * undefined when the program has ended. Pure.
 * @param {unknown} program a program text or value, validated again here
 * @param {string | null | undefined} currentStepId
 * @param {unknown} previousStepOutcome "passed" or "failed"
 * @param {{ objective?: unknown }} [variables]
 * @returns {{ stepId: string, prompt: string, truncated: boolean } | undefined}
 */
export function nextStepPrompt(program, currentStepId, previousStepOutcome, variables) {
  const checked = validateProgramSchema(program);
  if (!checked.ok) throw new TypeError("programa inválido: " + checked.errors.join("; "));
  const { steps, name } = checked.program;
  let next;
  let previousStepId = "";
  let previousOutcome = "";
  if (currentStepId === null || currentStepId === undefined) {
    next = steps[0];
  } else {
    const index = steps.findIndex((step) => step.id === currentStepId);
    if (index < 0) throw new RangeError(`step “${String(currentStepId).slice(0, SHOWN_CHARS)}” não existe no programa`);
    if (previousStepOutcome !== "passed" && previousStepOutcome !== "failed") {
      throw new TypeError("resultado do step precisa ser " + STEP_OUTCOMES.map((o) => `"${o}"`).join(" ou "));
    }
    const current = steps[index];
    previousStepId = current.id;
    previousOutcome = previousStepOutcome;
    if (previousStepOutcome === "failed") {
      if (!current.onFailure) return undefined;
      next = steps.find((step) => step.id === current.onFailure?.branchTo);
    } else {
      if (current.onSuccess?.end === true) return undefined;
      next = steps[index + 1];
    }
  }
  if (!next) return undefined;
  const objective = typeof variables?.objective === "string"
    ? cutUnits(variables.objective.trim(), PROGRAM_LIMITS.maxVariableChars)
    : "";
  /** @type {Record<string, string>} */
  const values = { objective, programName: name, stepId: next.id, previousStepId, previousOutcome };
  const rendered = next.promptTemplate.replace(PLACEHOLDER_PATTERN, (whole, key) => (has(values, key) ? values[key] : whole));
  const limit = GOAL_ENGINE_CEILINGS.maxObjectiveChars;
  return { stepId: next.id, prompt: cutUnits(rendered, limit), truncated: rendered.length > limit };
}
