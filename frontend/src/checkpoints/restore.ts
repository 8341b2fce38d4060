// What the checkpoints panel says about a restore: the words for a file's
// change and the notices that follow a restore.
import type { CheckpointRestore } from "../client/checkpoint_types";

export const CHANGE_TEXT: Record<string, string> = { added: "adicionado", deleted: "removido", modified: "modificado" };

// The count first, then one error per file that was left as it was.
export function restoreNotices(result: CheckpointRestore): { kind: "info" | "error"; text: string }[] {
  return [
    { kind: "info", text: `Restaurados: ${result.restored.length}; removidos: ${result.removed.length}.` },
    ...(result.skipped ?? []).map((kept) => ({ kind: "error" as const, text: `${kept.path}: ${kept.reason}` })),
  ];
}
