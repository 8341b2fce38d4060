import { describe, expect, it } from "vitest";
import type { SkillImportCandidate, SkillImportPreview, VundSkillEntry } from "../client/skills_types";
import { builtinPackInstalled, builtinSkillInstalled, defaultSelection, importRequest, importSummary, selectable } from "./skills";

const H = (c: string) => c.repeat(64);

function candidate(folderName: string, change: Partial<SkillImportCandidate> = {}): SkillImportCandidate {
  return {
    name: folderName,
    description: "",
    folderName,
    compatible: true,
    alreadyInstalled: false,
    updateStatus: "new",
    installedVersion: null,
    expectedInstalledSha256: null,
    warning: null,
    sha256: H("a"),
    changeSummary: null,
    licenseFiles: [],
    sourceLicenseFiles: [],
    ...change,
  };
}

const preview: SkillImportPreview = {
  sourcePath: "/src/pack",
  targetPath: "/cfg/skills",
  pack: { id: "p", name: "P", version: "2", description: "", sourceRevision: null, dependencies: [], executables: [], capabilities: [], lockSha256: H("f") },
  candidates: [
    candidate("novo"),
    candidate("velho", { updateStatus: "update-available", alreadyInstalled: true, expectedInstalledSha256: H("b"), sha256: H("c") }),
    candidate("igual", { updateStatus: "current", alreadyInstalled: true, expectedInstalledSha256: H("d") }),
    candidate("quebrado", { compatible: false, sha256: null, warning: "symlink" }),
    candidate("mexido", { updateStatus: "local-changes", alreadyInstalled: true }),
  ],
};

describe("skill import choices", () => {
  it("offers new and updatable skills only", () => {
    expect(preview.candidates.map(selectable)).toEqual([true, true, false, false, false]);
    expect([...defaultSelection(preview)]).toEqual(["novo", "velho"]);
  });

  it("sends back the fingerprints the preview showed", () => {
    const request = importRequest(preview, new Set(["velho", "novo", "igual"]), { binary: null, scope: "user", projectPath: null });
    expect(request).toEqual({
      binary: null,
      scope: "user",
      projectPath: null,
      sourcePath: "/src/pack",
      folderNames: ["novo", "velho"],
      expectedSha256: { novo: H("a"), velho: H("c") },
      expectedPackLockSha256: H("f"),
      expectedInstalledSha256: { velho: H("b") },
    });
  });

  it("sends no pack lock for a plain folder", () => {
    expect(importRequest({ ...preview, pack: null }, new Set(["novo"]), { binary: null, scope: "project", projectPath: "/p" }).expectedPackLockSha256).toBeNull();
  });

  it("knows when the carried skill and pack are installed", () => {
    const entry = (folderName: string, scope: "user" | "project", packId: string | null) =>
      ({ folderName, scope, pack: packId ? { id: packId } : null }) as unknown as VundSkillEntry;
    const skills = [entry("tarvo-development-quality", "user", null), entry("qa", "project", "hadro-dev-team-quality")];
    expect(builtinSkillInstalled(skills, "user")).toBe(true);
    expect(builtinSkillInstalled(skills, "project")).toBe(false);
    expect(builtinPackInstalled(skills, "project")).toBe(true);
    expect(builtinPackInstalled(skills, "user")).toBe(false);
  });

  it("summarises an import", () => {
    expect(importSummary({ imported: ["a"], updated: [], skipped: ["b", "c"] })).toBe("1 importada, 0 atualizadas, 2 ignoradas: b, c.");
  });
});
