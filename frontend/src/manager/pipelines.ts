// Pipeline programs on the manager's page: how a candidate's compatibility
// reads, whether it can be imported, what the import is asked to verify,
// and how its outcome is told.
import type {
  ImportPipelineProgramResult,
  PipelineCompatibility,
  PipelineImportCandidate,
  PipelineImportPreview,
  PipelineProgramEntry,
} from "../client/pipelines_types";

export const COMPATIBILITY_TEXT: Record<PipelineCompatibility | "unknown", string> = {
  compatible: "Compatível",
  adaptable: "Adaptável",
  incompatible: "Incompatível",
  unknown: "Desconhecida",
};

// A program is imported once: a compatible or adaptable candidate whose id
// is not installed in the chosen scope yet.
export function importable(candidate: PipelineImportCandidate): boolean {
  return candidate.compatible && candidate.id !== null && !candidate.alreadyInstalled;
}

// The hash the import must find the file with, or null when the preview did
// not read it (a file too large).
export function expectedHash(preview: PipelineImportPreview): string | null {
  return preview.sourceHash;
}

export function importSummary(result: ImportPipelineProgramResult): string {
  if (result.imported.length > 0) return `Programa ${result.imported[0]} importado em ${result.programPath ?? result.targetPath}.`;
  if (result.skipped.length > 0) return `O programa ${result.skipped[0]} já estava instalado; nada foi alterado.`;
  return "Nenhum programa importado.";
}

// The programs the goal panel offers for a chat: the project's copy of an id
// before the user's, since that is the copy the agent runs.
export function runnablePrograms(entries: PipelineProgramEntry[]): PipelineProgramEntry[] {
  const byId = new Map<string, PipelineProgramEntry>();
  for (const entry of entries) {
    const kept = byId.get(entry.id);
    if (!kept || (kept.scope === "user" && entry.scope === "project")) byId.set(entry.id, entry);
  }
  return entries.filter((entry) => byId.get(entry.id) === entry);
}
