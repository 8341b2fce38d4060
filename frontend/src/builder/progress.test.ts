import { describe, expect, it } from "vitest";
import type { BuilderProgressEvent, BuilderResult } from "../client/builder_types";
import { batchStep, batchTasks, elapsedText, type TaskRow } from "./progress";

let sequence = 0;
const ev = (stage: string, status: string, more: Partial<BuilderProgressEvent> = {}): BuilderProgressEvent => {
  sequence += 1;
  return { at: 1000 * sequence, goalId: "g", requestedAt: 1, stage, status, sequence, eventId: `g:1:${sequence}`, ...more };
};
const request = {
  goalId: "g",
  requestedAt: 1,
  tasks: [
    { id: "api", objective: "Crie a API\ncom testes", role: "backend", model: "p/m" },
    { id: "tela", objective: "Desenhe a tela" },
    { id: "qa", objective: "Revise", role: "testing" },
  ],
  waves: [["api", "tela"], ["qa"]],
};
const row = (t: Partial<TaskRow> & { id: string }): TaskRow => ({ objective: null, role: null, model: null, wave: null, state: "waiting", startedAt: null, endedAt: null, ...t });

describe("a batch's tasks", () => {
  it("reads the request's tasks in their waves, and each task's state from its events", () => {
    sequence = 0;
    const events = [
      ev("builder-start", "running", { message: "Builder iniciou a rodada e está preparando worktrees" }),
      ev("wave-start", "running", { message: "Iniciando onda com 2 tarefa(s)" }),
      ev("worktree-ready", "running", { taskId: "api", role: "backend" }),
      ev("worktree-ready", "running", { taskId: "tela" }),
      ev("agent-start", "running", { taskId: "api", role: "backend", model: "p/m2" }),
      ev("agent-start", "running", { taskId: "tela" }),
      ev("agent-finished", "completed", { taskId: "api" }),
      ev("agent-finished", "failed", { taskId: "tela" }),
      // The candidate's validation names a task but is about the batch.
      ev("validation-finished", "failed", { taskId: "api", role: "testing", message: "Validação não aprovada" }),
    ];
    expect(batchTasks(events, request, null)).toEqual([
      row({ id: "api", objective: "Crie a API", role: "backend", model: "p/m2", wave: 1, state: "done", startedAt: 5000, endedAt: 7000 }),
      row({ id: "tela", objective: "Desenhe a tela", wave: 1, state: "failed", startedAt: 6000, endedAt: 8000 }),
      row({ id: "qa", objective: "Revise", role: "testing", wave: 2 }),
    ]);
    expect(batchStep(events)).toBe("Validação não aprovada");
  });

  it("without the request (read again after a reload) takes the tasks and waves from the events", () => {
    sequence = 0;
    const events = [
      ev("wave-start", "running"),
      ev("agent-start", "running", { taskId: "a", role: "frontend" }),
      ev("agent-finished", "completed", { taskId: "a" }),
      ev("wave-start", "running"),
      ev("agent-start", "running", { taskId: "b" }),
      ev("integration-start", "running", { taskId: "a" }),
      ev("integration-finished", "failed", { taskId: "a" }),
    ];
    // Events come in any order; their sequence decides.
    expect(batchTasks([...events].reverse(), null, null).map((t) => [t.id, t.role, t.wave, t.state])).toEqual([
      ["a", "frontend", 1, "conflict"],
      ["b", null, 2, "running"],
    ]);
  });

  it("ends what the events left open as the result says", () => {
    sequence = 0;
    const events = [ev("agent-start", "running", { taskId: "api" })];
    const cancelled: BuilderResult = { ok: false, stage: "aborted", cancelled: true };
    const skipped: BuilderResult = { ok: false, stage: "done", skipped: [{ taskId: "qa", blockedBy: ["tela"] }], failed: [{ taskId: "tela" }] };
    expect(batchTasks(events, request, cancelled).map((t) => t.state)).toEqual(["cancelled", "cancelled", "cancelled"]);
    expect(batchTasks(events, request, skipped).map((t) => t.state)).toEqual(["running", "failed", "skipped"]);
  });
});

describe("a worker's time", () => {
  it.each([
    [row({ id: "a" }), "—"],
    [row({ id: "a", state: "running", startedAt: 0 }), "1 min 05 s"],
    [row({ id: "a", state: "done", startedAt: 0, endedAt: 42_400 }), "42 s"],
    [row({ id: "a", state: "done", startedAt: 0, endedAt: 3_725_000 }), "1 h 02 min"],
  ])("%#: %s", (task, text) => expect(elapsedText(task, 65_000)).toBe(text));
});
