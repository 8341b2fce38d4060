// @ts-check
// The goal of a chat as the agent process holds it: the record, its limits,
// the active-time clock and the snapshots. Every change goes through
// `persist`, which appends the whole record to the session (the last entry
// counts; entries are never rewritten) and tells the front end the state.
import { createHash, randomUUID } from "node:crypto";
import { realpathSync } from "node:fs";
import { join, resolve } from "node:path";

export const GOAL_ENTRY = "com.vund-studio.goal.v1";
export const GOAL_STATE_EVENT = "VUND_STUDIO_GOAL_STATE:";
export const MAX_CONTINUATIONS = 8;
export const DEFAULT_CONTINUATIONS = 4;
export const MAX_OBJECTIVE_CHARS = 8000;
export const MAX_CHECKPOINT_CHARS = 2000;
export const MAX_EVIDENCE_ITEMS = 20;
export const MAX_EVIDENCE_CHARS = 500;
export const MAX_GOAL_DELEGATIONS = 2;
export const DEFAULT_GOAL_DURATION_SECONDS = 1800;
export const MIN_GOAL_DURATION_SECONDS = 60;
export const MAX_GOAL_DURATION_SECONDS = 7200;
export const MAX_REMEMBERED_IDEMPOTENCY_KEYS = 512;

/**
 * The goal record. Restored records come from the session file as they
 * were written, so readers check the kinds they rely on.
 * @typedef {{
 *   schema: number, id: string, status: string, objective: string, criteria?: string, cwd: string,
 *   validators?: string[], checkpoint: string, evidence: string[], continuations: number,
 *   maxContinuations: number, maxDelegations: number, delegationsUsed: number, parallelTasksUsed: number,
 *   builder?: any, parallelBatch?: any, stagnantContinuations: number, progressRevision: number,
 *   consumedProgressRevision: number, repeatedFailureCount: number, lastErrorFingerprint?: string,
 *   startedAt: number, maxDurationSeconds: number, elapsedSeconds: number, activeSince?: number,
 *   updatedAt: number, idempotencyKeys: string[], pauseReason?: string, validation?: any,
 *   manualConfirmedAt?: number, program?: any,
 * }} Goal
 *
 * What the agent hands every handler.
 * @typedef {{
 *   ui: { notify(text: string, level: "info" | "warning"): void },
 *   sessionManager: { getBranch(): any[] },
 *   hasPendingMessages(): boolean,
 * }} Ctx
 */

/**
 * Trimmed and cut to `limit` UTF-16 units, never leaving half a surrogate pair.
 * @param {unknown} text @param {number} limit
 */
export function cut(text, limit) {
  const trimmed = typeof text === "string" ? text.trim() : "";
  if (trimmed.length <= limit) return trimmed;
  const code = trimmed.charCodeAt(limit - 1);
  return trimmed.slice(0, code >= 0xd800 && code <= 0xdbff ? limit - 1 : limit);
}

/**
 * The whole part of a number, clamped; `fallback` when it is no number.
 * @param {unknown} value @param {number} min @param {number} max @param {number} fallback
 */
export function clampWhole(value, min, max, fallback) {
  if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.trunc(value)));
}

/** @param {unknown} value */
const count = (value) => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0);

/**
 * Active seconds: the stored ones plus, while active, the running interval.
 * @param {Goal} goal @param {number} now
 */
export function activeSeconds(goal, now) {
  const running = goal.status === "active" && typeof goal.activeSince === "number"
    ? Math.max(0, now - goal.activeSince) / 1000
    : 0;
  return count(goal.elapsedSeconds) + running;
}

/** @param {Goal} goal */
export const durationBudget = (goal) =>
  clampWhole(goal.maxDurationSeconds, MIN_GOAL_DURATION_SECONDS, MAX_GOAL_DURATION_SECONDS, DEFAULT_GOAL_DURATION_SECONDS);

/** @param {Goal} goal @param {number} now */
export const timeSpent = (goal, now) => activeSeconds(goal, now) >= durationBudget(goal);

/** The first 32 hexadecimal digits of the key's SHA-256. @param {string} key */
export const idempotencyDigest = (key) => createHash("sha256").update(key, "utf8").digest("hex").slice(0, 32);

const DIGEST_FORM = /^[0-9a-f]{32}$/;

/**
 * The last stored goal of the current branch, or null.
 * @param {any[]} entries
 * @returns {Goal | null}
 */
export function lastStoredGoal(entries) {
  for (let i = entries.length - 1; i >= 0; i--) {
    const entry = entries[i];
    if (entry?.type !== "custom" || entry.customType !== GOAL_ENTRY) continue;
    const data = entry.data;
    if (data && typeof data === "object" && !Array.isArray(data) && data.schema === 1 &&
        typeof data.id === "string" && typeof data.objective === "string") {
      return { ...data };
    }
  }
  return null;
}

/**
 * The session's working folder: the header's, else the process's, as a real
 * path when it resolves.
 * @param {Ctx} ctx
 */
export function sessionFolder(ctx) {
  const header = ctx.sessionManager.getBranch().find((entry) => entry?.type === "session");
  const folder = typeof header?.cwd === "string" && header.cwd ? header.cwd : process.cwd();
  try {
    return realpathSync(folder);
  } catch {
    return resolve(folder);
  }
}

/**
 * A fresh active goal in the session's folder, all counters at zero.
 * @param {GoalRuntime} rt @param {Ctx} ctx
 * @param {{ objective: string, criteria: string, validators: string[], maxContinuations: number,
 *           maxDelegations: number, maxDurationSeconds: number }} fields
 * @returns {Goal}
 */
export function newGoal(rt, ctx, fields) {
  return {
    schema: 1, id: randomUUID(), status: "active", objective: fields.objective,
    criteria: fields.criteria || undefined, cwd: sessionFolder(ctx),
    validators: fields.validators.length > 0 ? fields.validators : undefined,
    checkpoint: "", evidence: [], continuations: 0, maxContinuations: fields.maxContinuations,
    maxDelegations: fields.maxDelegations, delegationsUsed: 0, parallelTasksUsed: 0,
    stagnantContinuations: 0, progressRevision: 0, consumedProgressRevision: 0, repeatedFailureCount: 0,
    startedAt: rt.now(), maxDurationSeconds: fields.maxDurationSeconds, elapsedSeconds: 0,
    updatedAt: rt.now(), idempotencyKeys: [],
  };
}

/**
 * The agent's own folder, where user-scope pipeline programs live: the
 * ZEVO_CODING_AGENT_DIR variable when set, else `.vund/agent` in the home
 * folder (or the current folder when no home is known).
 */
export function agentFolder() {
  const named = process.env.ZEVO_CODING_AGENT_DIR;
  if (named) return named;
  return join(process.env.USERPROFILE || process.env.HOME || process.cwd(), ".vund", "agent");
}

// The goal of one agent process: the record in memory, the remembered
// idempotency digests, the running validation's handle, the browser
// request namespace and the agent's folder (read once, at load).
export class GoalRuntime {
  /** @param {any} zevo */
  constructor(zevo) {
    this.zevo = zevo;
    /** @type {Goal | null} */
    this.goal = null;
    /** @type {string[]} */
    this.digests = [];
    /** @type {AbortController | null} */
    this.validation = null;
    this.browserNamespace = randomUUID();
    this.agentDir = agentFolder();
  }

  now() {
    return Date.now();
  }

  /** @param {Ctx} ctx @param {string} text */
  info(ctx, text) {
    ctx.ui.notify(text, "info");
  }

  /** @param {Ctx} ctx @param {string} text */
  warn(ctx, text) {
    ctx.ui.notify(text, "warning");
  }

  /** A refusal the front end follows with the state. @param {Ctx} ctx @param {string} text */
  refuse(ctx, text) {
    this.warn(ctx, text);
    this.notifyState(ctx);
  }

  /** @param {Ctx} ctx */
  notifyState(ctx) {
    const state = this.goal ?? { schema: 1, status: "idle" };
    this.info(ctx, GOAL_STATE_EVENT + JSON.stringify(state));
  }

  /**
   * Remembers the digest of an idempotency key; false when it was already
   * known (the request is a retry).
   * @param {string} key
   */
  rememberKey(key) {
    const digest = idempotencyDigest(key);
    if (this.digests.includes(digest)) return false;
    this.digests.push(digest);
    if (this.digests.length > MAX_REMEMBERED_IDEMPOTENCY_KEYS) {
      this.digests.splice(0, this.digests.length - MAX_REMEMBERED_IDEMPOTENCY_KEYS);
    }
    return true;
  }

  /**
   * Takes the goal and the digests from the current branch.
   * @param {Ctx} ctx
   */
  load(ctx) {
    this.goal = lastStoredGoal(ctx.sessionManager.getBranch());
    const keys = Array.isArray(this.goal?.idempotencyKeys) ? this.goal.idempotencyKeys : [];
    this.digests = keys.filter((key) => typeof key === "string" && DIGEST_FORM.test(key))
      .slice(-MAX_REMEMBERED_IDEMPOTENCY_KEYS);
  }

  /**
   * Stores `next` as the goal: counts the active time, clamps the budget,
   * stamps it, appends it to the session and notifies the state. Fields
   * set to undefined are dropped.
   * @param {Goal} next @param {Ctx} ctx
   */
  persist(next, ctx) {
    const now = this.now();
    const current = this.goal;
    let since;
    if (next.status === "active") since = next.activeSince;
    else if (current?.status === "active") since = next.activeSince ?? current.activeSince;
    const interval = typeof since === "number" ? Math.max(0, now - since) / 1000 : 0;
    /** @type {Goal} */
    const record = {
      ...next,
      elapsedSeconds: Math.floor(count(next.elapsedSeconds) + interval),
      maxDurationSeconds: durationBudget(next),
      activeSince: next.status === "active" ? now : undefined,
      updatedAt: now,
      idempotencyKeys: [...this.digests],
    };
    for (const key of Object.keys(record)) {
      if (record[/** @type {keyof Goal} */ (key)] === undefined) delete record[/** @type {keyof Goal} */ (key)];
    }
    this.goal = record;
    this.zevo.appendEntry(GOAL_ENTRY, record);
    this.notifyState(ctx);
    return record;
  }
}
