import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { describe, expect, it } from "vitest";
import type { PipelineImportCandidate, PipelineProgramEntry } from "../client/pipelines_types";
import { errorsLead, importable, importSummary, PROGRAM_SAMPLE, withImported } from "./pipelines";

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
  error: null,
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

  it("lists an imported program at once, in the place of an older entry of its id and scope", () => {
    const preview = { sourcePath: "/src/review.json", targetPath: "/p/.vund/pipelines", sourceHash: null, candidates: [] };
    const now = new Date("2026-01-02T03:04:05.006Z");
    const result = { imported: ["review"], skipped: [], targetPath: "/p/.vund/pipelines", programPath: "/p/.vund/pipelines/review/program.json" };
    const list = withImported([entry("review", "project"), entry("review", "user")], candidate({ compatibility: "adaptable" }), preview, result, "project", now);
    expect(list).toEqual([
      entry("review", "user"),
      {
        id: "review",
        scope: "project",
        path: "/p/.vund/pipelines/review",
        name: "Revisão",
        description: "",
        steps: 2,
        importedAt: "2026-01-02T03:04:05.006Z",
        sourcePath: "/src/review.json",
        compatibility: "adaptable",
        error: null,
      },
    ]);
    const skipped = { ...result, imported: [], skipped: ["review"], programPath: null };
    expect(withImported([], candidate({}), preview, skipped, "user", now)).toEqual([]);
  });
});

it("the sample program passes the program check with nothing to adapt", async () => {
  // The goal extension's own check, the twin of the import's.
  const carried = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../resources/node/extensions/pipelinePrograms.mjs");
  const { validateProgramSchema } = await import(pathToFileURL(carried).href);
  expect(validateProgramSchema(PROGRAM_SAMPLE)).toMatchObject({ ok: true, warnings: [] });
});

it("leads a candidate's errors with a line of the page's own", () => {
  const base = { errors: [] as string[] } as unknown as PipelineImportCandidate;
  expect(errorsLead(base)).toBeNull();
  expect(errorsLead({ ...base, errors: ["JSON inválido: expected value at line 1 column 1"] })).toBe("O arquivo não pode ser importado como programa:");
  expect(errorsLead({ ...base, errors: ["a", "b"] })).toContain("há estes problemas");
});
