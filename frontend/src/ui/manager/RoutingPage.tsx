// Model routing: the local Vovo classifier (its state and set-up with live
// progress), the classifier choice with a test, the OpenRouter key with the
// answers its commands give here, and the rankings with their age.
import { useEffect, useState } from "preact/hooks";
import { decisionText, gigabytes, keySaving, needsKey, RANKINGS, rankingsAge, topEntries, vovoSetup, vovoStateText } from "../../manager/routing";
import {
  chooseMode,
  classifyPrompt,
  installVovo,
  loadBenchmarks,
  newRoutingStore,
  removeKey,
  saveKey,
  testRemote,
  watchRoutingPage,
  type RoutingStore,
} from "../../manager/routing_store";
import { Failure } from "../../widgets/Failure";

function Vovo({ store }: { store: RoutingStore }) {
  const status = store.vovo.value;
  const last = store.progress.value.at(-1);
  const setup = vovoSetup(status, store.progress.value, store.installing.value);
  return (
    <>
      <h3>Vovo (classificador local)</h3>
      {!status && store.vovoReadError.value ? (
        <Failure lead="Não foi possível consultar o Vovo:" detail={store.vovoReadError.value} testId="vovo-read-error" />
      ) : (
        <p class="small" data-testid="vovo-state" data-ready={status?.modelReady ? "true" : "false"}>
          {vovoStateText(status)}
          {status && ` — modelo ${status.model}, pacote ${status.packageVersion}`}
        </p>
      )}
      {status && !status.modelReady && (
        <p class="small muted">
          O download tem aproximadamente {gigabytes(status.modelDownloadApproxBytes)}; recomenda-se {gigabytes(status.recommendedRamBytes)} de memória.
        </p>
      )}
      <div class="row">
        <button
          class={setup.primary ? "button primary" : "button"}
          disabled={store.installing.value}
          onClick={() => void installVovo(store)}
          title={setup.primary ? undefined : "O Vovo já está pronto; isto instala o pacote e baixa o modelo de novo."}
          data-testid="vovo-install"
        >
          {store.installing.value ? "Preparando…" : "Instalar e baixar Vovo"}
        </button>
      </div>
      {last && setup.line && (
        <div
          class="row small"
          data-testid="vovo-progress"
          data-stage={last.stage}
          data-status={last.status}
          data-done={setup.done ? "true" : "false"}
        >
          {setup.percent !== null && <progress max={100} value={setup.percent} />}
          <span class={setup.failed ? "error-text" : ""}>
            {setup.done ? "✓ " : ""}
            {setup.line}
          </span>
        </div>
      )}
      {store.vovoError.value && <Failure lead="A preparação do Vovo falhou:" detail={store.vovoError.value} testId="vovo-error" />}
    </>
  );
}

function Classifier({ store }: { store: RoutingStore }) {
  const [prompt, setPrompt] = useState("");
  const mode = store.mode.value;
  const decision = store.decision.value;
  const keyless = needsKey(store.key.value);
  return (
    <>
      <h3>Decisor</h3>
      <div class="row small" role="radiogroup" aria-label="Decisor" data-testid="router-mode">
        <label class="check">
          <input type="radio" checked={mode === "vovo-local"} onChange={() => chooseMode(store, "vovo-local")} data-testid="router-mode-vovo" />
          Vovo local
        </label>
        <label class="check">
          <input
            type="radio"
            checked={mode === "jev"}
            disabled={keyless !== null && mode !== "jev"}
            aria-describedby={keyless ? "router-needs-key" : undefined}
            onChange={() => chooseMode(store, "jev")}
            data-testid="router-mode-jev"
          />
          Jev via OpenRouter
        </label>
      </div>
      {keyless && (
        <p class="small muted" id="router-needs-key" data-testid="router-needs-key">
          {keyless}
        </p>
      )}
      <div class="row">
        <input class="field grow" placeholder="pedido de teste" value={prompt} onInput={(e) => setPrompt(e.currentTarget.value)} data-testid="router-prompt" />
        <button class="button" disabled={store.classifying.value || prompt.trim() === ""} onClick={() => void classifyPrompt(store, prompt)} data-testid="router-classify">
          {store.classifying.value ? "Classificando…" : "Classificar"}
        </button>
        {mode === "jev" && (
          <button class="button" disabled={store.classifying.value || keyless !== null} title={keyless ?? undefined} onClick={() => void testRemote(store)} data-testid="router-test">
            Testar conexão
          </button>
        )}
      </div>
      {decision && (
        <p class="small" data-testid="router-decision" data-tier={decision.tier} data-source={decision.source}>
          {decisionText(decision)}
        </p>
      )}
      {store.decisionError.value && (
        <p class="error-text small" role="alert" data-testid="router-error">
          {store.decisionError.value}
        </p>
      )}
    </>
  );
}

function Key({ store }: { store: RoutingStore }) {
  const [key, setKey] = useState("");
  const status = store.key.value;
  const saving = keySaving(status);
  // The key leaves the field once saved; one refused stays, to be saved
  // again rather than pasted anew. What was typed meanwhile stays too.
  const save = async () => {
    const value = key;
    if (await saveKey(store, value)) setKey((typed) => (typed === value ? "" : typed));
  };
  return (
    <>
      <h3>Chave OpenRouter</h3>
      <p class="small" data-testid="router-key-state">
        {status === null ? "Estado da chave desconhecido" : status.configured ? "Chave cadastrada" : "Nenhuma chave cadastrada"}
      </p>
      <div class="row">
        <input
          class="field grow"
          type="password"
          autocomplete="off"
          placeholder="chave OpenRouter"
          value={key}
          disabled={!saving.enabled}
          onInput={(e) => setKey(e.currentTarget.value)}
          data-testid="router-key-input"
        />
        <button
          class="button"
          disabled={!saving.enabled}
          onClick={() => void save()}
          aria-describedby={saving.reason ? "router-key-reason" : undefined}
          title={saving.reason ?? undefined}
          data-testid="router-key-save"
        >
          Salvar
        </button>
        <button class="button" disabled={status?.configured === false} onClick={() => void removeKey(store)} data-testid="router-key-remove">
          Remover
        </button>
      </div>
      {saving.reason && (
        <p class="small muted" id="router-key-reason" data-testid="router-key-reason">
          {saving.reason}
        </p>
      )}
      {store.keyMessage.value && (
        <p class="small" role="status" data-testid="router-key-message">
          {store.keyMessage.value}
        </p>
      )}
    </>
  );
}

function Rankings({ store }: { store: RoutingStore }) {
  const result = store.benchmarks.value;
  const keyless = needsKey(store.key.value);
  const catalog = result?.catalog ?? null;
  return (
    <>
      <h3>Rankings de modelos</h3>
      <p class="small" data-testid="rankings-age" data-stale={result?.stale ? "true" : "false"}>
        {rankingsAge(catalog, Date.now())}
        {result?.stale && catalog && " (desatualizados)"}
      </p>
      <div class="row">
        <button
          class="button"
          disabled={store.refreshing.value || keyless !== null}
          aria-describedby={keyless ? "rankings-needs-key" : undefined}
          onClick={() => void loadBenchmarks(store, "force")}
          data-testid="rankings-refresh"
        >
          {store.refreshing.value ? "Atualizando…" : "Atualizar rankings"}
        </button>
      </div>
      {keyless && (
        <p class="small muted" id="rankings-needs-key" data-testid="rankings-needs-key">
          {keyless}
        </p>
      )}
      {store.benchmarksError.value && (
        <p class="error-text small" role="alert" data-testid="rankings-error">
          {store.benchmarksError.value}
        </p>
      )}
      {catalog && (
        <div class="rankings" data-testid="rankings">
          {RANKINGS.map(([name, label]) => (
            <div key={name}>
              <strong class="small">{label}</strong>
              <ol class="small">
                {topEntries(catalog, name, 5).map((e) => (
                  <li key={e.id}>{e.name}</li>
                ))}
              </ol>
            </div>
          ))}
        </div>
      )}
    </>
  );
}

export function RoutingPage() {
  const [store] = useState(newRoutingStore);
  useEffect(() => watchRoutingPage(store), [store]);
  return (
    <section class="manager-page" data-testid="page-routing">
      <Vovo store={store} />
      <Classifier store={store} />
      <Key store={store} />
      <Rankings store={store} />
    </section>
  );
}
