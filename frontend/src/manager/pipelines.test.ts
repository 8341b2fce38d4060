import { describe, expect, it } from "vitest";
import type { PipelineImportCandidate, PipelineProgramEntry } from "../client/pipelines_types";
import { importable, importSummary, runnablePrograms } from "./pipelines";

const candidate = (over: Partial<PipelineImportCandidate>): PipelineImportCandidate => ({
  id: "review",
  name: "Revisão",
  description: "",
  steps: 2,
  compatibility: "compatible",
  compatible: true,
  warning: null,
  errors: [],
  warnings: [],
  alreadyInstalled: false,
  ...over,
});

const entry = (id: string, scope: "user" | "project"): PipelineProgramEntry => ({
  id,
  scope,
  path: `/${scope}/${id}`,
  name: id,
  description: "",
  steps: 1,
  importedAt: null,
  sourcePath: null,
  compatibility: "compatible",
});

describe("pipeline programs on the page", () => {
  it("imports only a compatible or adaptable program not installed yet", () => {
    const table: [Partial<PipelineImportCandidate>, boolean][] = [
      [{}, true],
      [{ compatibility: "adaptable", warnings: ["x"], warning: "x" }, true],
      [{ compatibility: "incompatible", compatible: false, id: null, errors: ["e"] }, false],
      [{ alreadyInstalled: true }, false],
    ];
    for (const [over, expected] of table) expect(importable(candidate(over))).toBe(expected);
  });

  it("tells what the import did", () => {
    expect(importSummary({ imported: ["a"], skipped: [], targetPath: "/t", programPath: "/t/a/program.json" })).toBe("Programa a importado em /t/a/program.json.");
    expect(importSummary({ imported: [], skipped: ["a"], targetPath: "/t", programPath: null })).toBe("O programa a já estava instalado; nada foi alterado.");
  });

  it("offers the project's copy of an id before the user's", () => {
    const list = [entry("a", "user"), entry("b", "user"), entry("a", "project")];
    expect(runnablePrograms(list).map((e) => `${e.scope}/${e.id}`)).toEqual(["user/b", "project/a"]);
  });
});
