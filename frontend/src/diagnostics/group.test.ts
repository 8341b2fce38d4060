import { describe, expect, it } from "vitest";
import type { ProjectDiagnostic } from "../client/diagnostics_types";
import { groupByFile } from "./group";

const d = (file: string, severity: "error" | "warning", line = 1): ProjectDiagnostic => ({ file, line, column: 1, severity, code: null, message: "m", source: "tsc" });

describe("groupByFile", () => {
  it("groups in first-seen order and counts errors and warnings", () => {
    const groups = groupByFile([d("b.ts", "error"), d("a.ts", "warning"), d("b.ts", "warning", 9), d("b.ts", "error", 3)]);
    expect(groups.map((g) => [g.file, g.errors, g.warnings, g.problems.map((p) => p.line)])).toEqual([
      ["b.ts", 2, 1, [1, 9, 3]],
      ["a.ts", 0, 1, [1]],
    ]);
  });
  it("gives nothing for no problems", () => expect(groupByFile([])).toEqual([]));
});
