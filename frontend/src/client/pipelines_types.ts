// Pipeline programs: the programs installed per scope, the preview of a
// program file and the outcome of its import.
// commands.test.ts checks them against the native declarations.

export type PipelineScope = "user" | "project";

export interface PipelineTarget {
  binary: string | null;
  scope: PipelineScope;
  projectPath: string | null;
}

export type PipelineCompatibility = "compatible" | "adaptable" | "incompatible";

export interface PipelineProgramEntry {
  id: string;
  scope: PipelineScope;
  path: string;
  name: string;
  description: string;
  steps: number;
  importedAt: string | null;
  sourcePath: string | null;
  // "unknown" when the manifest does not say.
  compatibility: PipelineCompatibility | "unknown";
  // Why the agent cannot run this copy; null for a sound one.
  error: string | null;
}

export interface PipelineImportCandidate {
  id: string | null;
  name: string;
  description: string;
  steps: number;
  compatibility: PipelineCompatibility;
  compatible: boolean;
  warning: string | null;
  errors: string[];
  warnings: string[];
  alreadyInstalled: boolean;
}

export interface PipelineImportPreview {
  sourcePath: string;
  targetPath: string;
  sourceHash: string | null;
  candidates: PipelineImportCandidate[];
}

export interface ImportPipelineProgramResult {
  imported: string[];
  skipped: string[];
  targetPath: string;
  programPath: string | null;
}
