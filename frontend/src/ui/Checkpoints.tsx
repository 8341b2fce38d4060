// Turn checkpoints of the open session's project: the list, what changed
// since one, a file as the checkpoint holds it, and restoring all or chosen
// files after a confirmation.
import { useEffect, useState } from "preact/hooks";
import type { CheckpointDiff, CheckpointFile } from "../client/checkpoint_types";
import { CHANGE_TEXT } from "../checkpoints/restore";
import { choose, inspect, loadCheckpoints, newCheckpointsStore, previewFile, restore, type CheckpointsStore } from "../checkpoints/store";
import { findSession, selectedSessionId } from "../state/app";
import { confirmDialog } from "../widgets/dialogs";
import { countText } from "../text/format";

async function confirmRestore(store: CheckpointsStore, project: string, diff: CheckpointDiff, paths: string[] | null): Promise<void> {
  const count = paths ? paths.length : diff.files.length;
  const ok = await confirmDialog(
    "Restaurar checkpoint",
    <>
      <p>
        {countText(count, "arquivo do projeto voltará", "arquivos do projeto voltarão")} ao estado de “{diff.checkpoint.label}”. Alterações feitas depois serão sobrescritas e
        arquivos criados depois serão apagados.
      </p>
    </>,
    "Restaurar",
  );
  if (ok) await restore(store, project, diff, paths);
}

function Changes({ store, project, diff }: { store: CheckpointsStore; project: string; diff: CheckpointDiff }) {
  const chosen = store.chosen.value;
  return (
    <div class="diff" data-testid="checkpoint-diff">
      <h4>Mudanças desde “{diff.checkpoint.label}”</h4>
      {diff.files.length === 0 ? (
        <p class="muted" data-testid="diff-empty">Nada mudou desde este checkpoint.</p>
      ) : (
        <>
          <ul class="files">
            {diff.files.map((f) => (
              <li key={f.path}>
                <label class="check">
                  <input type="checkbox" checked={chosen.has(f.path)} onChange={(e) => choose(store, f.path, e.currentTarget.checked)} />
                  <span class={`file-status ${f.status}`}>{CHANGE_TEXT[f.status]}</span>
                </label>
                <button class="link" onClick={() => void previewFile(store, project, diff, f.path)}>
                  {f.path}
                </button>
              </li>
            ))}
          </ul>
          <div class="row end">
            <button class="button" disabled={chosen.size === 0} onClick={() => void confirmRestore(store, project, diff, [...chosen])} data-testid="restore-chosen">
              Restaurar selecionados
            </button>
            <button class="button danger" onClick={() => void confirmRestore(store, project, diff, null)} data-testid="restore-all">
              Restaurar tudo
            </button>
          </div>
        </>
      )}
    </div>
  );
}

function FilePreview({ file }: { file: CheckpointFile }) {
  return (
    <div class="preview">
      <h4>{file.path} no checkpoint</h4>
      {!file.exists ? (
        <p class="muted">O arquivo não existia neste checkpoint.</p>
      ) : file.tooLarge ? (
        <p class="muted">Arquivo grande demais para mostrar.</p>
      ) : file.binary ? (
        <p class="muted">Arquivo binário.</p>
      ) : (
        <pre class="code">{file.text}</pre>
      )}
    </div>
  );
}

function CheckpointList({ store, project }: { store: CheckpointsStore; project: string }) {
  const list = store.list.value;
  return (
    <>
      {list && list.length === 0 && <p class="muted">Nenhum checkpoint ainda. Um é feito antes de cada envio.</p>}
      <ul class="checkpoints">
        {(list ?? []).map((c) => (
          <li key={c.id} class={store.diff.value?.checkpoint.id === c.id ? "active" : ""}>
            <button class="checkpoint" onClick={() => void inspect(store, project, c)} data-testid="checkpoint">
              <span>{c.label}</span>
              <span class="muted small">{new Date(c.createdAt).toLocaleString("pt-BR")}</span>
              {c.skippedLargeFiles.length > 0 && <span class="warn small">{countText(c.skippedLargeFiles.length, "arquivo grande", "arquivos grandes")} fora</span>}
            </button>
          </li>
        ))}
      </ul>
    </>
  );
}

export function CheckpointsPanel() {
  const found = findSession(selectedSessionId.value);
  const [store] = useState(newCheckpointsStore);
  const project = found?.project.folderPath ?? null;
  const sessionId = found?.session.id ?? null;
  const load = () => void (project && loadCheckpoints(store, project, sessionId));
  useEffect(load, [project, sessionId, store.onlySession.value]);
  if (!found || !project) return <section class="panel-body"><p class="muted">Abra uma sessão.</p></section>;
  const diff = store.diff.value;
  return (
    <section class="panel-body" data-testid="checkpoints-panel">
      <div class="row">
        <h3 class="grow">Checkpoints</h3>
        <label class="check small">
          <input type="checkbox" checked={store.onlySession.value} onChange={(e) => (store.onlySession.value = e.currentTarget.checked)} /> Só desta sessão
        </label>
        <button class="button" onClick={load}>
          Atualizar
        </button>
      </div>
      <CheckpointList store={store} project={project} />
      {diff && <Changes store={store} project={project} diff={diff} />}
      {store.preview.value && <FilePreview file={store.preview.value} />}
    </section>
  );
}
