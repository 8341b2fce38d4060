import { describe, expect, it } from "vitest";
import type { MetricResult, QualityConfig } from "../client/quality_types";
import { checkLead, checksToSave, deltaText, MAX_CHECKS, metricLead, metricValueText, pickedFrom, staleChecks, toggle, trend } from "./model";

const lint = { name: "lint", command: "lint: eslint ." };
const test = { name: "test", command: "pretest: tsc\ntest: vitest" };

describe("quality model", () => {
  it("keeps the saved checks that are still offered as approved, in saved order", () => {
    const config: QualityConfig = {
      enabled: true,
      checks: [test, { name: "lint", command: "lint: old" }, { name: "gone", command: "gone: x" }],
      availableChecks: [lint, test],
    };
    expect(pickedFrom(config)).toEqual(["test"]);
    expect(staleChecks(config).map((c) => c.name)).toEqual(["lint", "gone"]);
  });

  it("toggles picks up to the limit and saves them as offered, in pick order", () => {
    expect(toggle(["a"], "b")).toEqual(["a", "b"]);
    expect(toggle(["a", "b"], "a")).toEqual(["b"]);
    const full = Array.from({ length: MAX_CHECKS }, (_, i) => `c${i}`);
    expect(toggle(full, "more")).toBe(full);
    expect(checksToSave([lint, test], ["test", "lint", "missing"])).toEqual([test, lint]);
  });

  it("reads deltas and their direction per kind", () => {
    const metric = (kind: MetricResult["kind"], delta: number | null): MetricResult => ({
      kind,
      status: "passed",
      value: 1,
      baseline: 1,
      delta,
      details: "",
    });
    const cases: [MetricResult, string, "better" | "worse" | null][] = [
      [metric("crap", 2.5), "+2,5", "worse"],
      [metric("crap", -1), "−1", "better"],
      [metric("duplication", 0), "0", null],
      [metric("mutation", 5), "+5", "better"],
      [metric("mutation", -12.345), "−12,35", "worse"],
      [metric("mutation", null), "—", null],
    ];
    for (const [m, text, direction] of cases) {
      expect(deltaText(m.delta)).toBe(text);
      expect(trend(m)).toBe(direction);
    }
  });

  it("leads each result with a line of the page's own", () => {
    expect(checkLead("failed")).toBe("A verificação terminou com erro.");
    expect(checkLead("passed")).toBe("A verificação terminou sem erro.");
    expect(metricLead("failed")).toBe("A medição terminou com erro.");
    expect(metricLead("unsupported")).toContain("não está instalada");
    expect(metricValueText(12000.5)).toBe("12.000,5");
    expect(metricValueText(null)).toBe("—");
  });
});
