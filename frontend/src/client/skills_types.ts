// Skills: installed and external skills, the import's preview and outcome.
// commands.test.ts checks them against the native declarations.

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
