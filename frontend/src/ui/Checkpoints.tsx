// Turn checkpoints of the open session's project: the list, what changed
// since one, a file as the checkpoint holds it, and restoring all or chosen
// files after a confirmation.
import { useSignal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { api } from "../client/api";
import type { CheckpointDiff, CheckpointFile, TurnCheckpoint } from "../client/types";
import { attempt, findSession, notify, selectedSessionId } from "../state/app";
import { confirmDialog } from "./dialogs";

const STATUS: Record<string, string> = { added: "adicionado", deleted: "removido", modified: "modificado" };

export function CheckpointsPanel() {
  const found = findSession(selectedSessionId.value);
  const onlySession = useSignal(true);
  const list = useSignal<TurnCheckpoint[] | null>(null);
  const diff = useSignal<CheckpointDiff | null>(null);
  const chosen = useSignal<Set<string>>(new Set());
  const preview = useSignal<CheckpointFile | null>(null);
  const project = found?.project.folderPath ?? null;
  const sessionId = found?.session.id ?? null;

  const load = async () => {
    if (!project) return;
    diff.value = null;
    preview.value = null;
    list.value = (await attempt(() => api.listCheckpoints(project, onlySession.value ? sessionId : null))) ?? [];
  };
  useEffect(() => void load(), [project, sessionId, onlySession.value]);

  if (!found || !project) return <section class="panel-body"><p class="muted">Abra uma sessão.</p></section>;

  const inspect = async (checkpoint: TurnCheckpoint) => {
    preview.value = null;
    const result = await attempt(() => api.diffCheckpoint(project, checkpoint.id));
    if (result) {
      diff.value = result;
      chosen.value = new Set(result.files.map((f) => f.path));
    }
  };
  const restore = async (paths: string[] | null) => {
    const d = diff.value;
    if (!d) return;
    const count = paths ? paths.length : d.files.length;
    const ok = await confirmDialog(
      "Restaurar checkpoint",
      <>
        <p>
          {count} arquivo(s) do projeto voltarão ao estado de “{d.checkpoint.label}”. Alterações feitas depois serão sobrescritas e
          arquivos criados depois serão apagados.
        </p>
      </>,
      "Restaurar",
    );
    if (!ok) return;
    const result = await attempt(() => api.restoreCheckpoint(project, d.checkpoint.id, paths));
    if (result) {
      notify("info", `Restaurados: ${result.restored.length}; removidos: ${result.removed.length}.`);
      for (const kept of result.skipped ?? []) notify("error", `${kept.path}: ${kept.reason}`);
      await inspect(d.checkpoint);
    }
  };

  return (
    <section class="panel-body" data-testid="checkpoints-panel">
      <div class="row">
        <h3 class="grow">Checkpoints</h3>
        <label class="check small">
          <input type="checkbox" checked={onlySession.value} onChange={(e) => (onlySession.value = e.currentTarget.checked)} /> Só desta sessão
        </label>
        <button class="button" onClick={() => void load()}>
          Atualizar
        </button>
      </div>
      {list.value && list.value.length === 0 && <p class="muted">Nenhum checkpoint ainda. Um é feito antes de cada envio.</p>}
      <ul class="checkpoints">
        {(list.value ?? []).map((c) => (
          <li key={c.id} class={diff.value?.checkpoint.id === c.id ? "active" : ""}>
            <button class="checkpoint" onClick={() => void inspect(c)} data-testid="checkpoint">
              <span>{c.label}</span>
              <span class="muted small">{new Date(c.createdAt).toLocaleString("pt-BR")}</span>
              {c.skippedLargeFiles.length > 0 && <span class="warn small">{c.skippedLargeFiles.length} arquivo(s) grande(s) fora</span>}
            </button>
          </li>
        ))}
      </ul>
      {diff.value && (
        <div class="diff" data-testid="checkpoint-diff">
          <h4>Mudanças desde “{diff.value.checkpoint.label}”</h4>
          {diff.value.files.length === 0 ? (
            <p class="muted" data-testid="diff-empty">Nada mudou desde este checkpoint.</p>
          ) : (
            <>
              <ul class="files">
                {diff.value.files.map((f) => (
                  <li key={f.path}>
                    <label class="check">
                      <input
                        type="checkbox"
                        checked={chosen.value.has(f.path)}
                        onChange={(e) => {
                          const next = new Set(chosen.value);
                          if (e.currentTarget.checked) next.add(f.path);
                          else next.delete(f.path);
                          chosen.value = next;
                        }}
                      />
                      <span class={`file-status ${f.status}`}>{STATUS[f.status]}</span>
                    </label>
                    <button class="link" onClick={async () => (preview.value = (await attempt(() => api.readCheckpointFile(project, diff.value!.checkpoint.id, f.path))) ?? null)}>
                      {f.path}
                    </button>
                  </li>
                ))}
              </ul>
              <div class="row end">
                <button class="button" disabled={chosen.value.size === 0} onClick={() => void restore([...chosen.value])} data-testid="restore-chosen">
                  Restaurar selecionados
                </button>
                <button class="button danger" onClick={() => void restore(null)} data-testid="restore-all">
                  Restaurar tudo
                </button>
              </div>
            </>
          )}
        </div>
      )}
      {preview.value && (
        <div class="preview">
          <h4>{preview.value.path} no checkpoint</h4>
          {!preview.value.exists ? (
            <p class="muted">O arquivo não existia neste checkpoint.</p>
          ) : preview.value.tooLarge ? (
            <p class="muted">Arquivo grande demais para mostrar.</p>
          ) : preview.value.binary ? (
            <p class="muted">Arquivo binário.</p>
          ) : (
            <pre class="code">{preview.value.text}</pre>
          )}
        </div>
      )}
    </section>
  );
}
