// The chat's Builder batches under the goal panel: for each, its progress
// events as they arrive (read again from the native side when the panel
// opens after a reload), a button that asks it to stop, and once it has
// ended its stored receipt and result: workers, merges, failures and the
// review gate.
import { useEffect } from "preact/hooks";
import { batchKey, eventText, summarize } from "../builder/model";
import type { BatchEntry, BuilderStore } from "../builder/store";

const RECEIPT_TEXT: Record<NonNullable<BatchEntry["receipt"]>, string> = {
  complete: "Recibo gravado",
  uncertain: "Recibo incerto",
  running: "Em execução",
  missing: "Sem registro local",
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

function Batch({ store, entry }: { store: BuilderStore; entry: BatchEntry }) {
  const running = entry.phase === "running" || entry.receipt === "running";
  return (
    <li class="builder-batch" data-testid="builder-batch" data-batch={batchKey(entry.id)}>
      <header class="builder-batch-head">
        <span class="builder-batch-title">
          Rodada {entry.id.goalId} · {new Date(entry.id.requestedAt).toLocaleString("pt-BR")}
        </span>
        {entry.receipt && <span class="muted" data-testid="builder-receipt">{RECEIPT_TEXT[entry.receipt]}</span>}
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
      </header>
      {entry.error && <p class="error-text">{entry.error}</p>}
      <ol class="builder-events" data-testid="builder-events">
        {entry.events.map((event) => (
          <li key={event.eventId} data-stage={event.stage} data-status={event.status}>
            {eventText(event)}
          </li>
        ))}
      </ol>
      <Result entry={entry} />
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
  return (
    <section class="builder-panel" aria-label="Builder" data-testid="builder-panel">
      <header class="goal-head">
        <strong>Builder</strong>
      </header>
      <ul class="builder-batches">
        {batches.map((entry) => (
          <Batch key={batchKey(entry.id)} store={store} entry={entry} />
        ))}
      </ul>
    </section>
  );
}
