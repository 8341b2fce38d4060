import { describe, expect, it } from "vitest";
import type { UsageAmount } from "../client/providers_types";
import { amountText, loginPhase, modelLine, quotaLevel, resetText, usedShare } from "./providers";

const amount = (a: Partial<UsageAmount>): UsageAmount => ({
  used: null,
  limit: null,
  remaining: null,
  usedFraction: null,
  remainingFraction: null,
  unit: null,
  ...a,
});

describe("a quota's amount", () => {
  it.each([
    [amount({ used: 3, limit: 10, unit: "req", usedFraction: 0.3 }), "3 de 10 req (30%)", 0.3],
    [amount({ used: 2.5, limit: 10 }), "2,5 de 10", 0.25],
    [amount({ used: 95000, limit: 100000, unit: "tokens" }), "95.000 de 100.000 tokens", 0.95],
    [amount({ remaining: 7, unit: "req" }), "restam 7 req", null],
    [amount({ remainingFraction: 0.25 }), "75% usado", 0.75],
    [amount({}), "—", null],
  ])("%j reads %s", (a, text, share) => {
    expect(amountText(a)).toBe(text);
    expect(usedShare(a)).toBe(share);
  });
});

describe("how close a quota is to its end", () => {
  it.each([
    [null, "ok", null],
    [0.5, "ok", null],
    [0.7999, "ok", null],
    [0.8, "warn", "perto do limite"],
    [0.9499, "warn", "perto do limite"],
    [0.95, "danger", "quase esgotada"],
    [1, "danger", "esgotada"],
  ])("%s used is %s", (share, level, text) => expect(quotaLevel(share)).toEqual({ level, text }));
});

it("a local model's line says its age in Portuguese", () => {
  expect(modelLine({ name: "qwen3:8b", size: "5.2 GB", modified: "2 days ago" })).toBe("5,2 GB · há 2 dias");
  expect(modelLine({ name: "x", size: null, modified: null })).toBe("");
});

describe("a quota's reset", () => {
  const now = 1_000_000_000;
  it.each([
    [null, null],
    [{ id: null, label: null, durationMs: null, resetsAt: null }, null],
    [{ id: null, label: null, durationMs: null, resetsAt: now + 5 * 60000 }, "renova em 5 min"],
    [{ id: null, label: null, durationMs: null, resetsAt: now + 185 * 60000 }, "renova em 3 h 5 min"],
    [{ id: null, label: null, durationMs: null, resetsAt: now + 72 * 3600000 }, "renova em 3 dias"],
  ])("%j", (w, text) => expect(resetText(w, now)).toBe(text));
});

it("a login's phase", () => {
  expect(loginPhase(null)).toBe("idle");
  expect(loginPhase({ id: "a", output: "", done: false, success: false })).toBe("running");
  expect(loginPhase({ id: "a", output: "", done: true, success: true })).toBe("done");
  expect(loginPhase({ id: "a", output: "", done: true, success: false })).toBe("failed");
});
