// The agent's skills: listing and enabling per scope, other agents' skills,
// import from a folder, a skill or a pack (preview, then import or update),
// rollback, and the skill and pack that the application carries.
import { commandsOf } from "./typed";

export type SkillScope = "user" | "project";

export interface SkillPackDetails {
  id: string;
  name: string;
  version: string;
  description: string;
  sourceRevision: string | null;
  dependencies: string[];
  executables: string[];
  capabilities: string[];
  lockSha256: string;
}

export interface VundSkillEntry {
  name: string;
  description: string;
  folderName: string;
  scope: SkillScope;
  path: string;
  enabled: boolean;
  imported: boolean;
  importSource: string | null;
  sha256: string | null;
  licenseFiles: string[];
  pack: SkillPackDetails | null;
  rollbackAvailable: boolean;
  rollbackVersion: string | null;
}

export interface ExternalSkillEntry {
  name: string;
  description: string;
  folderName: string;
  scope: SkillScope;
  path: string;
  origin: string;
}

export type SkillUpdateStatus =
  | "new"
  | "current"
  | "update-available"
  | "local-changes"
  | "different-pack"
  | "legacy"
  | "unmanaged"
  | "unverified";

export interface SkillChangeSummary {
  addedCount: number;
  changedCount: number;
  removedCount: number;
  files: string[];
}

export interface SkillImportCandidate {
  name: string;
  description: string;
  folderName: string;
  compatible: boolean;
  alreadyInstalled: boolean;
  updateStatus: SkillUpdateStatus;
  installedVersion: string | null;
  expectedInstalledSha256: string | null;
  warning: string | null;
  sha256: string | null;
  changeSummary: SkillChangeSummary | null;
  licenseFiles: string[];
  sourceLicenseFiles: string[];
}

export interface SkillImportPreview {
  sourcePath: string;
  targetPath: string;
  pack: SkillPackDetails | null;
  candidates: SkillImportCandidate[];
}

export interface SkillTarget {
  binary: string | null;
  scope: SkillScope;
  projectPath: string | null;
}

export interface ImportSkillsRequest extends SkillTarget {
  sourcePath: string;
  folderNames: string[];
  expectedSha256: Record<string, string>;
  expectedPackLockSha256: string | null;
  expectedInstalledSha256: Record<string, string>;
}

export interface ImportSkillsResult {
  imported: string[];
  updated: string[];
  skipped: string[];
  targetPath: string;
}

export interface RollbackVundSkillResult {
  folderName: string;
  version: string | null;
}

export interface InstallBuiltinDevelopmentSkillResult {
  packName: string;
  skillFolder: string;
  scope: SkillScope;
  skillPath: string;
  installed: boolean;
  alreadyInstalled: boolean;
  requiresNewSession: boolean;
}

export interface PreparedBuiltinSkillPack {
  sourcePath: string;
  packName: string;
}

export interface SkillCommands {
  list_vund_skills: [{ request: { binary: string | null; projectPath: string | null } }, VundSkillEntry[]];
  list_external_skills: [{ request: { binary: string | null; projectPath: string | null } }, ExternalSkillEntry[]];
  set_vund_skill_enabled: [{ request: SkillTarget & { folderName: string; enabled: boolean } }, string];
  preview_skill_import: [{ request: SkillTarget & { sourcePath: string } }, SkillImportPreview];
  import_skills: [{ request: ImportSkillsRequest }, ImportSkillsResult];
  rollback_vund_skill: [{ request: SkillTarget & { folderName: string } }, RollbackVundSkillResult];
  install_builtin_development_skill: [{ request: SkillTarget }, InstallBuiltinDevelopmentSkillResult];
  prepare_builtin_hadro_skill_pack: [Record<string, never>, PreparedBuiltinSkillPack];
}

const call = commandsOf<SkillCommands>();

// The folder that the carried development skill is installed under.
export const BUILTIN_SKILL_FOLDER = "tarvo-development-quality";
// The id of the pack that the application carries.
export const BUILTIN_PACK_ID = "hadro-dev-team-quality";

export const skillsApi = {
  list: (binary: string | null, projectPath: string | null) => call("list_vund_skills", { request: { binary, projectPath } }),
  listExternal: (projectPath: string | null) => call("list_external_skills", { request: { binary: null, projectPath } }),
  setEnabled: (target: SkillTarget, folderName: string, enabled: boolean) =>
    call("set_vund_skill_enabled", { request: { ...target, folderName, enabled } }),
  preview: (target: SkillTarget, sourcePath: string) => call("preview_skill_import", { request: { ...target, sourcePath } }),
  importSkills: (request: ImportSkillsRequest) => call("import_skills", { request }),
  rollback: (target: SkillTarget, folderName: string) => call("rollback_vund_skill", { request: { ...target, folderName } }),
  installBuiltinSkill: (target: SkillTarget) => call("install_builtin_development_skill", { request: target }),
  prepareBuiltinPack: () => call("prepare_builtin_hadro_skill_pack", {} as Record<string, never>),
};
