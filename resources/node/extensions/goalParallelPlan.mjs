// @ts-check
// The shape of a goal's Builder batches before they reach the host: the
// worker roles, a Builder team as `start --builder64` gives it, the saved
// roster laid over a round's tasks, and the plan that numbers the tasks and
// puts them into waves of at most two.
import { cut } from "./goalState.mjs";

export const MAX_PARALLEL_WORKERS = 2;
export const MAX_PARALLEL_TASKS = 6;
export const MAX_PARALLEL_TASKS_PER_GOAL = 6;
export const MAX_BUILDER_TASKS_PER_GOAL = 18;
export const MAX_BUILDER_ROUNDS = 3;
export const DEFAULT_BUILDER_ROUNDS = 2;

/** @type {Record<string, { kind: "discovery" | "writer" | "review", skills: string[] }>} */
const ROLE_TABLE = {
  product: { kind: "discovery", skills: ["01-po-feature-spec"] },
  design: { kind: "discovery", skills: ["02-ui-ux-design", "29-design-intelligence", "52-ui-polish"] },
  planning: { kind: "discovery", skills: ["01-po-feature-spec", "38-architecture-deepener"] },
  implementation: { kind: "writer", skills: ["03-backend-api", "04-frontend-integration"] },
  frontend: { kind: "writer", skills: ["04-frontend-integration", "56-responsive-conversion", "22-accessibility-specialist"] },
  backend: { kind: "writer", skills: ["03-backend-api", "06-security-review"] },
  marketing: { kind: "discovery", skills: ["13-marketing-copy", "50-direct-response-copy", "71-campaign-copywriting"] },
  review: { kind: "review", skills: ["11-reviewer", "53-doubt-driven-review"] },
  testing: { kind: "review", skills: ["05-qa-testing", "37-tdd-engineer"] },
  seo: { kind: "review", skills: ["14-seo-specialist"] },
  accessibility: { kind: "review", skills: ["22-accessibility-specialist", "56-responsive-conversion"] },
  security: { kind: "review", skills: ["06-security-review"] },
  research: { kind: "discovery", skills: ["48-research-prep"] },
  documentation: { kind: "writer", skills: ["10-documenter"] },
};

export const PARALLEL_AGENT_ROLES = Object.freeze(Object.keys(ROLE_TABLE));
/** @type {Readonly<Record<string, readonly string[]>>} */
export const PARALLEL_ROLE_SKILLS = Object.freeze(Object.fromEntries(
  Object.entries(ROLE_TABLE).map(([role, { skills }]) => [role, Object.freeze([...skills])])));
export const PARALLEL_DISCOVERY_ROLES = Object.freeze(PARALLEL_AGENT_ROLES.filter((r) => ROLE_TABLE[r].kind === "discovery"));
export const PARALLEL_REVIEW_ROLES = Object.freeze(PARALLEL_AGENT_ROLES.filter((r) => ROLE_TABLE[r].kind === "review"));
export const PARALLEL_ANALYSIS_ROLES = Object.freeze([...PARALLEL_DISCOVERY_ROLES, ...PARALLEL_REVIEW_ROLES]);

/** @param {unknown} role @returns {role is string} */
export const isKnownRole = (role) => typeof role === "string" && Object.hasOwn(ROLE_TABLE, role);
/** @param {unknown} role */
export const roleKind = (role) => (isKnownRole(role) ? ROLE_TABLE[role].kind : null);
/** @param {unknown} role */
export const isReviewRole = (role) => roleKind(role) === "review";
/** @param {unknown} value */
const isObject = (value) => !!value && typeof value === "object" && !Array.isArray(value);

/**
 * A task with the output mode and skills its role gives; `role` stays only
 * when it is one of the known roles. Other fields pass through.
 * @param {Record<string, any>} task
 * @returns {Record<string, any>}
 */
export function withRoleShape(task) {
  const { role, ...rest } = task;
  const known = isKnownRole(role);
  return {
    ...rest,
    ...(known ? { role } : {}),
    outputMode: known && PARALLEL_ANALYSIS_ROLES.includes(role) ? "analysis" : "changes",
    skills: known ? [...PARALLEL_ROLE_SKILLS[role]] : [],
  };
}

/**
 * Texts of a list, each trimmed and cut, empty ones dropped, at most `most`.
 * @param {unknown} list @param {number} limit @param {number} most
 */
export function cleanList(list, limit, most) {
  return (Array.isArray(list) ? list : []).map((item) => cut(item, limit)).filter(Boolean).slice(0, most);
}

/**
 * A Builder team from `start --builder64`: its rounds and tasks, or the
 * message that refuses it.
 * @param {unknown} value the decoded JSON
 * @returns {{ ok: true, maxRounds: number, tasks: any[] } | { ok: false, message: string }}
 */
export function normalizeBuilderConfig(value) {
  if (!isObject(value) || !Array.isArray(/** @type {any} */ (value).tasks)) {
    return { ok: false, message: "Configuração do Builder inválida." };
  }
  const config = /** @type {any} */ (value);
  if (config.tasks.length < 2 || config.tasks.length > MAX_PARALLEL_TASKS) {
    return { ok: false, message: "O Builder precisa de 2 a 6 participantes." };
  }
  const rounds = config.maxRounds;
  const maxRounds = typeof rounds === "number" && Number.isInteger(rounds)
    ? Math.min(MAX_BUILDER_ROUNDS, Math.max(1, rounds))
    : DEFAULT_BUILDER_ROUNDS;
  /** @type {Record<string, any>[]} */
  const tasks = config.tasks.map((/** @type {unknown} */ raw, /** @type {number} */ i) => teamTask(raw, i + 1));
  if (tasks.some((task) => !task.objective)) return { ok: false, message: "Cada participante do Builder precisa de um foco." };
  if (new Set(tasks.map((task) => task.id)).size !== tasks.length) {
    return { ok: false, message: "Cada participante do Builder precisa de um ID único." };
  }
  if (!tasks.some((task) => roleKind(task.role) === "writer")) {
    return { ok: false, message: "Inclua ao menos um implementador no Builder." };
  }
  if (!tasks.some((task) => isReviewRole(task.role))) {
    return { ok: false, message: "Inclua ao menos um revisor independente ou QA no Builder." };
  }
  return { ok: true, maxRounds, tasks };
}

/** One participant of a team, cleaned. @param {unknown} raw @param {number} n */
function teamTask(raw, n) {
  const task = isObject(raw) ? /** @type {any} */ (raw) : {};
  const scope = cleanList(Array.isArray(task.files) ? task.files : task.scope, 240, 40);
  const model = cut(task.model, 240);
  return withRoleShape({
    id: cut(task.id, 64) || `builder-${n}`,
    objective: cut(task.objective, 2000),
    role: isKnownRole(task.role) ? task.role : "implementation",
    ...(model ? { model } : {}),
    thinking: cut(task.thinking, 40) || "auto",
    ...(scope.length > 0 ? { scope } : {}),
    ...(Array.isArray(task.dependsOn) ? { dependsOn: cleanList(task.dependsOn, 64, 6) } : {}),
  });
}

/**
 * The saved roster of a Builder team: one participant per task.
 * @param {any[]} tasks
 */
export function rosterOf(tasks) {
  return tasks.map((task) => {
    const scope = Array.isArray(task.files) ? task.files : task.scope;
    return {
      id: task.id, role: task.role,
      ...(typeof task.model === "string" && task.model ? { model: task.model } : {}),
      thinking: typeof task.thinking === "string" && task.thinking ? task.thinking : "auto",
      ...(Array.isArray(scope) && scope.length > 0 ? { scope: [...scope] } : {}),
    };
  });
}

export const ROSTER_INCOMPLETE_TEXT =
  "O roster persistido do Builder está incompleto. Configure uma nova equipe para continuar com papéis válidos.";
export const ROUND_SHAPE_TEXT = "Cada rodada do Builder precisa de ao menos um implementador e um revisor/QA independente.";

/**
 * A Builder round's tasks: participant n's id, role, model, thinking and
 * scope over task n (its objective kept), then dependencies by role:
 * discovery in a chain, each writer after every discovery task and the
 * writer before it, each reviewer after every writer.
 * @param {any[]} tasks @param {unknown} roster
 * @returns {{ ok: true, tasks: any[] } | { ok: false, message: string }}
 */
export function applyRoster(tasks, roster) {
  const valid = Array.isArray(roster) && roster.length === tasks.length && roster.every((p) =>
    isObject(p) && typeof p.id === "string" && p.id.trim() !== "" && isKnownRole(p.role) &&
    (p.model === undefined || p.model === null || typeof p.model === "string"));
  if (!valid) return { ok: false, message: ROSTER_INCOMPLETE_TEXT };
  const placed = tasks.map((task, i) => {
    const p = /** @type {any[]} */ (roster)[i];
    const scope = Array.isArray(p.scope) ? p.scope : Array.isArray(p.files) ? p.files : [];
    const { model, dependsOn, ...rest } = task;
    return withRoleShape({
      ...rest, id: p.id, role: p.role,
      ...(typeof p.model === "string" && p.model ? { model: p.model } : {}),
      thinking: typeof p.thinking === "string" && p.thinking ? p.thinking : "auto",
      ...(scope.length > 0 ? { files: [...scope] } : {}),
    });
  });
  const discovery = placed.filter((t) => roleKind(t.role) === "discovery").map((t) => t.id);
  const writers = placed.filter((t) => roleKind(t.role) === "writer").map((t) => t.id);
  if (writers.length === 0 || !placed.some((t) => isReviewRole(t.role))) return { ok: false, message: ROUND_SHAPE_TEXT };
  return {
    ok: true,
    tasks: placed.map((task) => {
      const kind = roleKind(task.role);
      const at = (/** @type {string[]} */ ids) => ids.indexOf(task.id);
      const dependsOn = kind === "discovery" ? discovery.slice(Math.max(0, at(discovery) - 1), at(discovery))
        : kind === "writer" ? [...discovery, ...writers.slice(Math.max(0, at(writers) - 1), at(writers))]
        : [...writers];
      return { ...task, dependsOn };
    }),
  };
}

/**
 * @typedef {{ ok: true, tasks: any[], taskIds: string[], waves: string[][] }
 *   | { ok: false, reason: "over-budget" | "duplicate-ids" | "cycle" | "bad-dependencies" | "too-many"
 *       | "single-task" | "scope-overlap", remaining?: number }} Plan
 */

export const PLAN_TEXTS = {
  "duplicate-ids": "Cada worker precisa de um ID único.",
  cycle: "As dependências formam um ciclo; reorganize as tarefas.",
  "bad-dependencies": "Uma dependência aponta para uma tarefa ausente ou inválida.",
  "too-many": "O lote ultrapassa o limite seguro da factory.",
  "single-task": "Uma única tarefa não se beneficia de worktree paralelo.",
  "scope-overlap": "Os escopos de arquivos declarados se sobrepõem; execute em ordem para evitar conflito.",
};

/** The message of a plan that was not taken. @param {Plan} plan */
export function planFailureText(plan) {
  if (plan.ok === true) return "";
  const refused = /** @type {{ reason: keyof typeof PLAN_TEXTS | "over-budget", remaining?: number }} */ (plan);
  if (refused.reason === "over-budget") return `Orçamento de tarefas da factory insuficiente (restam ${refused.remaining}).`;
  return PLAN_TEXTS[refused.reason];
}

/**
 * A batch planned into worktree tasks: ids "t" + running number, the
 * dependencies as those ids, and waves of at most two in batch order.
 * @param {any[]} tasks @param {{ used: number, builder: boolean }} goal
 * @returns {Plan}
 */
export function planParallelTaskWorktrees(tasks, goal) {
  const used = Number.isInteger(goal.used) && goal.used > 0 ? goal.used : 0;
  const remaining = Math.max(0, (goal.builder ? MAX_BUILDER_TASKS_PER_GOAL : MAX_PARALLEL_TASKS_PER_GOAL) - used);
  if (tasks.length > remaining) return { ok: false, reason: "over-budget", remaining };
  if (tasks.length < 2) return { ok: false, reason: "single-task" };
  if (tasks.length > MAX_PARALLEL_TASKS) return { ok: false, reason: "too-many" };
  const sources = tasks.map((task, i) => (typeof task?.id === "string" && task.id.trim()) || `task-${i + 1}`);
  if (new Set(sources).size !== sources.length) return { ok: false, reason: "duplicate-ids" };
  const assigned = tasks.map((_, i) => `t${used + i + 1}`);
  /** @type {number[][]} */
  const needs = [];
  for (const [i, task] of tasks.entries()) {
    const deps = task?.dependsOn;
    if (deps === undefined || deps === null) { needs.push([]); continue; }
    if (!Array.isArray(deps) || deps.length > tasks.length || new Set(deps).size !== deps.length) {
      return { ok: false, reason: "bad-dependencies" };
    }
    const at = deps.map((dep) => sources.indexOf(dep));
    if (at.some((j) => j < 0 || j === i)) return { ok: false, reason: "bad-dependencies" };
    needs.push(at);
  }
  const waves = wavesOf(needs);
  if (!waves) return { ok: false, reason: "cycle" };
  if (waves.some((wave) => wave.some((a, k) => wave.slice(k + 1).some((b) => scopesOverlap(tasks[a], tasks[b]))))) {
    return { ok: false, reason: "scope-overlap" };
  }
  const planned = tasks.map((task, i) => {
    const { role, ...rest } = isObject(task) ? task : {};
    return { ...rest, id: assigned[i], ...(isKnownRole(role) ? { role } : {}), dependsOn: needs[i].map((j) => assigned[j]) };
  });
  return { ok: true, tasks: planned, taskIds: assigned, waves: waves.map((wave) => wave.map((i) => assigned[i])) };
}

/** Waves of task indices, or null for a cycle. @param {number[][]} needs */
function wavesOf(needs) {
  /** @type {number[][]} */
  const waves = [];
  const placed = new Set();
  while (placed.size < needs.length) {
    const ready = needs.map((deps, i) => i)
      .filter((i) => !placed.has(i) && needs[i].every((j) => placed.has(j)))
      .slice(0, MAX_PARALLEL_WORKERS);
    if (ready.length === 0) return null;
    for (const i of ready) placed.add(i);
    waves.push(ready);
  }
  return waves;
}

/**
 * A task's declared scope, normalised; "." is the whole project.
 * @param {any} task
 */
export function scopeOf(task) {
  /** @type {unknown[]} */
  const list = Array.isArray(task?.files) ? task.files : Array.isArray(task?.scope) ? task.scope : [];
  const texts = /** @type {string[]} */ (list.filter((entry) => typeof entry === "string" && entry.trim() !== ""));
  return texts.map((entry) => {
    let path = entry.trim().replace(/\\/g, "/");
    while (path.startsWith("./")) path = path.slice(2);
    path = path.replace(/\/+$/, "").toLowerCase();
    return path === "" ? "." : path;
  });
}

/** @param {any} a @param {any} b */
function scopesOverlap(a, b) {
  const left = scopeOf(a);
  const right = scopeOf(b);
  if (left.length === 0 || right.length === 0) return false;
  const under = (/** @type {string} */ x, /** @type {string} */ y) => x === "." || x === y || y.startsWith(x + "/");
  return left.some((x) => right.some((y) => under(x, y) || under(y, x)));
}
