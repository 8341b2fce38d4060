// The chat's Builder batches under the goal panel: for each, its tasks and
// workers (role, model, wave, state and time, from the progress events as
// they arrive, read again from the native side after a reload), the raw
// events behind a toggle, a button that asks it to stop, and once it has
// ended its stored outcome and result. An ended batch can be put away; it
// stays listed apart, with its outcome.
import { useEffect } from "preact/hooks";
import { batchKey, eventText, summarize } from "../builder/model";
import { batchStep, batchTasks, elapsedText, roleText, TASK_STATE_TEXT } from "../builder/progress";
import { batchRunning, type BatchEntry, type BuilderStore } from "../builder/store";
import { useNow } from "./useNow";

// What the native side's record of a batch means for the user.
const RECEIPT_TEXT: Record<NonNullable<BatchEntry["receipt"]>, [string, string | null]> = {
  complete: [
    "Resultado guardado",
    "O Tarvo guardou o resultado desta rodada neste computador: se a janela fechar, ele é lido de novo, e a rodada nunca roda duas vezes.",
  ],
  uncertain: [
    "Resultado incerto",
    "A rodada começou e não deixou resultado; o Tarvo não a repete. Confira a branch e as worktrees antes de retomar.",
  ],
  running: ["Em execução", null],
  missing: ["Sem registro neste computador", null],
};

function Result({ entry }: { entry: BatchEntry }) {
  if (!entry.result) return null;
  const summary = summarize(entry.result);
  return (
    <div class={`builder-result ${summary.tone}`} data-testid="builder-result" data-tone={summary.tone}>
      <strong>{summary.headline}</strong>
      {summary.message && <p class="builder-message">{summary.message}</p>}
      {summary.rows.length > 0 && (
        <dl>
          {summary.rows.map((row) => (
            <>
              <dt>{row.label}</dt>
              <dd>
                <ul>
                  {row.items.map((item) => (
                    <li>{item}</li>
                  ))}
                </ul>
              </dd>
            </>
          ))}
        </dl>
      )}
    </div>
  );
}

// One row per task: who works on it, in which wave, how far and how long.
function Tasks({ entry }: { entry: BatchEntry }) {
  const tasks = batchTasks(entry.events, entry.request, entry.result);
  const now = useNow(tasks.some((t) => t.state === "running"));
  if (tasks.length === 0) return null;
  return (
    <table class="builder-tasks" data-testid="builder-tasks">
      <thead>
        <tr>
          <th>Tarefa</th>
          <th>Papel</th>
          <th>Onda</th>
          <th>Estado</th>
          <th>Tempo</th>
        </tr>
      </thead>
      <tbody>
        {tasks.map((t) => (
          <tr key={t.id} data-testid="builder-task" data-task={t.id} data-state={t.state}>
            <td>
              <code>{t.id}</code>
              {t.objective && <span class="muted small builder-objective"> {t.objective}</span>}
            </td>
            <td>
              {roleText(t.role)}
              {t.model && <span class="muted small"> · {t.model}</span>}
            </td>
            <td>{t.wave ?? "—"}</td>
            <td class={`builder-task-state ${t.state}`} data-testid="builder-task-state">
              {TASK_STATE_TEXT[t.state]}
            </td>
            <td>{elapsedText(t, now)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function BatchHead({ store, entry }: { store: BuilderStore; entry: BatchEntry }) {
  const running = batchRunning(entry);
  const receipt = entry.receipt ? RECEIPT_TEXT[entry.receipt] : null;
  return (
    <header class="builder-batch-head">
      <span class="builder-batch-title">
        Rodada {entry.id.goalId} · {new Date(entry.id.requestedAt).toLocaleString("pt-BR")}
      </span>
      {receipt && (
        <span class="muted" title={receipt[1] ?? undefined} data-testid="builder-receipt">
          {receipt[0]}
        </span>
      )}
      <span class="grow" />
      {running && (
        <button onClick={() => void store.cancel(entry.id)} disabled={entry.cancelling} data-testid="builder-cancel">
          {entry.cancelling ? "Cancelando…" : "Cancelar rodada"}
        </button>
      )}
      {!running && (
        <button onClick={() => void store.reload(entry.id)} data-testid="builder-reload">
          Atualizar
        </button>
      )}
      {entry.result && !entry.handedBack && entry.phase === "done" && (
        <button onClick={() => entry.result && void store.handBack(entry.id, entry.result)} data-testid="builder-hand-back">
          Entregar ao objetivo
        </button>
      )}
      {!running && (
        <button onClick={() => store.setDismissed(entry.id, !entry.dismissed)} data-testid={entry.dismissed ? "builder-restore" : "builder-dismiss"}>
          {entry.dismissed ? "Mostrar de novo" : "Dispensar"}
        </button>
      )}
    </header>
  );
}

function Batch({ store, entry }: { store: BuilderStore; entry: BatchEntry }) {
  const step = batchRunning(entry) ? batchStep(entry.events) : null;
  const receiptNote = entry.receipt ? RECEIPT_TEXT[entry.receipt][1] : null;
  return (
    <li class="builder-batch" data-testid="builder-batch" data-batch={batchKey(entry.id)} data-running={batchRunning(entry) ? "1" : undefined}>
      <BatchHead store={store} entry={entry} />
      {entry.error && <p class="error-text">{entry.error}</p>}
      {step && (
        <p class="small" role="status" data-testid="builder-step">
          {step}
        </p>
      )}
      <Tasks entry={entry} />
      <Result entry={entry} />
      {receiptNote && (
        <p class="muted small" data-testid="builder-receipt-note">
          {receiptNote}
        </p>
      )}
      <details class="builder-raw">
        <summary class="small">Eventos da rodada ({entry.events.length})</summary>
        <ol class="builder-events" data-testid="builder-events">
          {entry.events.map((event) => (
            <li key={event.eventId} data-stage={event.stage} data-status={event.status}>
              {eventText(event)}
            </li>
          ))}
        </ol>
      </details>
    </li>
  );
}

export function BuilderBatches({ store }: { store: BuilderStore }) {
  const batches = store.batches.value;
  // Opened after a reload: the events and outcome of batches not followed
  // live are read again.
  useEffect(() => {
    for (const entry of store.batches.value) if (entry.phase === "unknown") void store.reload(entry.id);
  }, [store]);
  if (batches.length === 0) return null;
  const shown = batches.filter((b) => !b.dismissed);
  const away = batches.filter((b) => b.dismissed);
  return (
    <section class="builder-panel" aria-label="Builder" data-testid="builder-panel">
      {shown.length > 0 && (
        <header class="goal-head">
          <strong>Builder</strong>
        </header>
      )}
      {shown.length > 0 && (
        <ul class="builder-batches">
          {shown.map((entry) => (
            <Batch key={batchKey(entry.id)} store={store} entry={entry} />
          ))}
        </ul>
      )}
      {away.length > 0 && (
        <details class="builder-away" data-testid="builder-dismissed">
          <summary class="small">
            Builder: {away.length} {away.length === 1 ? "rodada dispensada" : "rodadas dispensadas"} (resultado e eventos guardados)
          </summary>
          <ul class="builder-batches">
            {away.map((entry) => (
              <Batch key={batchKey(entry.id)} store={store} entry={entry} />
            ))}
          </ul>
        </details>
      )}
    </section>
  );
}
