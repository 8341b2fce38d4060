import { describe, expect, it } from "vitest";
import type { BuilderProgressEvent, BuilderResult } from "../client/builder_types";
import { eventText, mergeEvents, readParallelFrame, resultCommand, runRequest, summarize } from "./model";

const notify = (message: string) => ({ type: "extension_ui_request", id: "n1", method: "notify", message, notifyType: "info" });
const id = { goalId: "g1", requestedAt: 1700000000123 };
const event = (sequence: number, more: Partial<BuilderProgressEvent> = {}): BuilderProgressEvent => ({
  at: sequence,
  ...id,
  stage: "wave-start",
  status: "running",
  sequence,
  eventId: `g1:1700000000123:${sequence}`,
  ...more,
});

describe("the goal's Builder notifications", () => {
  const request = { goalId: "g1", requestedAt: 1700000000123, cwd: "/p", tasks: [], taskIds: [], waves: [] };
  const table: [string, unknown, unknown][] = [
    ["a request", notify(`VUND_STUDIO_PARALLEL_REQUEST:${JSON.stringify(request)}`), { kind: "parallel-request", request }],
    ["a cancel", notify(`VUND_STUDIO_PARALLEL_CANCEL:${JSON.stringify(id)}`), { kind: "parallel-cancel", id }],
    ["a request without identity", notify(`VUND_STUDIO_PARALLEL_REQUEST:{"goalId":"g1"}`), { kind: "ignore" }],
    ["a request time 0", notify(`VUND_STUDIO_PARALLEL_CANCEL:{"goalId":"g1","requestedAt":0}`), { kind: "ignore" }],
    ["broken JSON", notify("VUND_STUDIO_PARALLEL_REQUEST:{"), { kind: "ignore" }],
    ["another notification", notify("VUND_STUDIO_GOAL_STATE:{}"), null],
    ["another frame", { type: "message_end" }, null],
  ];
  it.each(table)("reads %s", (_name, frame, expected) => expect(readParallelFrame(frame)).toEqual(expected));
});

describe("requests and results", () => {
  it("adds the window's agent executable, or the default name", () => {
    expect(runRequest({ ...id }, " /opt/vund ").binary).toBe("/opt/vund");
    expect(runRequest({ ...id, binary: "x" }, "  ").binary).toBe("vund");
  });

  it("hands a result back with the batch's identity and the result in base64", () => {
    const result: BuilderResult = { ok: true, stage: "done", merged: [{ taskId: "ação" }] };
    const command = resultCommand(id, result, "k1");
    expect(command.startsWith("/studio-goal parallel result --goalId=g1 --requestedAt=1700000000123 --result64=")).toBe(true);
    expect(command.endsWith(" --idem=k1")).toBe(true);
    const b64 = /--result64=(\S+)/.exec(command)?.[1] ?? "";
    expect(JSON.parse(Buffer.from(b64, "base64").toString("utf8"))).toEqual(result);
  });
});

describe("progress events", () => {
  it("keeps each event once, in sequence order, only of this batch, the last 400", () => {
    const live = [event(3), event(1)];
    const reloaded = [event(1), event(2), event(4, { goalId: "other" }), event(5, { requestedAt: 1 })];
    expect(mergeEvents(live, reloaded, id).map((e) => e.sequence)).toEqual([1, 2, 3]);
    const many = Array.from({ length: 450 }, (_, i) => event(i + 1));
    const kept = mergeEvents([], many, id);
    expect(kept.length).toBe(400);
    expect(kept[0].sequence).toBe(51);
  });

  it("reads one line per event", () => {
    expect(eventText(event(1, { taskId: "a", role: "review", model: "p/m", message: "Revisando" }))).toBe("wave-start — a · review · p/m — Revisando");
    expect(eventText(event(1))).toBe("wave-start");
  });
});

describe("result summaries", () => {
  const table: [string, BuilderResult, string, string, string[]][] = [
    [
      "a promoted Builder round",
      { ok: true, stage: "done", workers: [{ taskId: "w", succeeded: true, model: "p/m" }], merged: [{ taskId: "w" }], builderGate: "review-passed" },
      "ok",
      "Rodada concluída",
      ["Workers", "Integradas", "Revisão"],
    ],
    ["a cancelled round", { ok: false, stage: "aborted", cancelled: true, workers: [], merged: [] }, "cancelled", "Rodada interrompida", []],
    [
      "an uncertain round",
      { ok: false, stage: "uncertain", message: "A rodada terminou sem recibo verificável: x", failed: [{ taskId: "a", reason: "x" }] },
      "uncertain",
      "Rodada sem resultado verificável",
      ["Falhas"],
    ],
    [
      "a conflict",
      { ok: false, stage: "integration", conflicted: [{ taskId: "c", reason: "conflict" }], skipped: [{ taskId: "d", blockedBy: ["c"] }] },
      "failed",
      "Rodada falhou (integration)",
      ["Conflitos", "Puladas"],
    ],
  ];
  it.each(table)("summarises %s", (_name, result, tone, headline, labels) => {
    const summary = summarize(result);
    expect(summary.tone).toBe(tone);
    expect(summary.headline).toBe(headline);
    expect(summary.rows.map((r) => r.label)).toEqual(labels);
  });

  it("lists reasons beside failed and conflicted tasks", () => {
    const summary = summarize({ ok: false, stage: "plan", failed: [{ taskId: "a", reason: "sujo" }], skipped: [{ taskId: "b", blockedBy: ["a"] }] });
    expect(summary.rows).toEqual([
      { label: "Falhas", items: ["a: sujo"] },
      { label: "Puladas", items: ["b (depende de a)"] },
    ]);
  });
});
