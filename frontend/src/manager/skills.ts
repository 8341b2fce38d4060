// Skill import: which candidates of a preview can be chosen, what the
// import is asked to verify, and how statuses read.
import type {
  ImportSkillsRequest,
  SkillImportCandidate,
  SkillImportPreview,
  SkillTarget,
  SkillUpdateStatus,
  VundSkillEntry,
} from "../client/skills_types";
import { BUILTIN_PACK_ID, BUILTIN_SKILL_FOLDER } from "../client/skills";
import { countText } from "../text/format";

export const STATUS_TEXT: Record<SkillUpdateStatus, string> = {
  new: "Nova",
  current: "Atualizada",
  "update-available": "Atualização disponível",
  "local-changes": "Alterada localmente",
  "different-pack": "De outro pack",
  legacy: "Importação antiga",
  unmanaged: "Não gerenciada",
  unverified: "Não verificada",
};

// A candidate can be imported when it is new, or updated when the preview
// offered an update; everything else would only be skipped.
export function selectable(candidate: SkillImportCandidate): boolean {
  if (!candidate.compatible || candidate.sha256 === null) return false;
  return candidate.updateStatus === "new" || (candidate.updateStatus === "update-available" && candidate.expectedInstalledSha256 !== null);
}

export function defaultSelection(preview: SkillImportPreview): Set<string> {
  return new Set(preview.candidates.filter(selectable).map((c) => c.folderName));
}

// The chosen candidates with the fingerprints that the preview showed.
export function importRequest(preview: SkillImportPreview, chosen: Set<string>, target: SkillTarget): ImportSkillsRequest {
  const picked = preview.candidates.filter((c) => chosen.has(c.folderName) && selectable(c));
  const expectedSha256: Record<string, string> = {};
  const expectedInstalledSha256: Record<string, string> = {};
  for (const c of picked) {
    if (c.sha256) expectedSha256[c.folderName] = c.sha256;
    if (c.updateStatus === "update-available" && c.expectedInstalledSha256) expectedInstalledSha256[c.folderName] = c.expectedInstalledSha256;
  }
  return {
    ...target,
    sourcePath: preview.sourcePath,
    folderNames: picked.map((c) => c.folderName),
    expectedSha256,
    expectedPackLockSha256: preview.pack?.lockSha256 ?? null,
    expectedInstalledSha256,
  };
}

export function shortHash(hash: string | null): string {
  return hash ? hash.slice(0, 12) : "—";
}

// The carried skill is offered while no skill of the scope lives in its folder.
export function builtinSkillInstalled(skills: VundSkillEntry[], scope: SkillTarget["scope"]): boolean {
  return skills.some((s) => s.scope === scope && s.folderName === BUILTIN_SKILL_FOLDER);
}

// The carried pack is offered while no skill of the scope came from it.
export function builtinPackInstalled(skills: VundSkillEntry[], scope: SkillTarget["scope"]): boolean {
  return skills.some((s) => s.scope === scope && s.pack?.id === BUILTIN_PACK_ID);
}

export function importSummary(result: { imported: string[]; updated: string[]; skipped: string[] }): string {
  const parts = [countText(result.imported.length, "importada", "importadas"), countText(result.updated.length, "atualizada", "atualizadas")];
  if (result.skipped.length > 0) parts.push(`${countText(result.skipped.length, "ignorada", "ignoradas")}: ${result.skipped.join(", ")}`);
  return parts.join(", ") + ".";
}
