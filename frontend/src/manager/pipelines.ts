// Pipeline programs on the manager's page: the format with a small sample,
// how a candidate's compatibility and errors read, whether it can be
// imported, what the import is asked to verify, and how its outcome is told.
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

// A small program in the format an import reads, shown on the page.
export const PROGRAM_SAMPLE = JSON.stringify(
  {
    schemaVersion: 1,
    id: "revisar-e-testar",
    name: "Revisar e testar",
    description: "Revisa a mudança pedida e depois escreve e roda os testes.",
    limits: { maxCycles: 3, maxDurationSeconds: 1800, maxDelegations: 0 },
    steps: [
      { id: "revisar", promptTemplate: "Revise {{objective}} e liste os riscos antes de mudar o código." },
      {
        id: "testar",
        promptTemplate: "Escreva e rode os testes de {{objective}}. O passo {{previousStepId}} terminou assim: {{previousOutcome}}",
        onSuccess: { end: true },
      },
    ],
  },
  null,
  2,
);

// What the sample leaves unsaid, in a few lines.
export const PROGRAM_FORMAT_NOTES = [
  "Cada step vira um objetivo do agente, na ordem do arquivo; limits vale para cada objetivo (maxCycles de 1 a 8, maxDurationSeconds de 60 a 7200, maxDelegations de 0 a 2).",
  "Os textos podem usar {{objective}}, {{programName}}, {{stepId}}, {{previousStepId}} e {{previousOutcome}}; onFailure: { branchTo: \"id\" } desvia para um step adiante e onSuccess: { end: true } encerra o programa.",
  "Campos que executam algo (run, shell, command, script…) são ignorados: importar nunca executa nada.",
];

// The page's lead line over a candidate's errors, which stay as the reader
// and the check wrote them (a JSON reader's own message among them).
export function errorsLead(candidate: PipelineImportCandidate): string | null {
  if (candidate.errors.length === 0) return null;
  return candidate.errors.length === 1 ? "O arquivo não pode ser importado como programa:" : "O arquivo não pode ser importado como programa; há estes problemas:";
}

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

// The list with a program just imported in its place, before the next
// listing confirms it: its entry as the preview and the import describe it.
export function withImported(
  list: PipelineProgramEntry[],
  candidate: PipelineImportCandidate,
  preview: PipelineImportPreview,
  result: ImportPipelineProgramResult,
  scope: PipelineProgramEntry["scope"],
  now: Date,
): PipelineProgramEntry[] {
  const id = result.imported[0];
  if (!id) return list;
  const folder = result.programPath ? result.programPath.replace(/\/[^/]*$/, "") : `${result.targetPath}/${id}`;
  const entry: PipelineProgramEntry = {
    id,
    scope,
    path: folder,
    name: candidate.name,
    description: candidate.description,
    steps: candidate.steps,
    importedAt: now.toISOString(),
    sourcePath: preview.sourcePath,
    compatibility: candidate.compatibility,
    error: null,
  };
  return [...list.filter((p) => !(p.id === id && p.scope === scope)), entry];
}
