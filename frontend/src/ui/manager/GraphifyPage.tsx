// The code graph index of one project: uv and the graph's state, a set-up
// with its live progress and cancel, and handing Graphify's MCP server to
// the agent.
import { useEffect, useMemo } from "preact/hooks";
import { graphText, NEEDS_UV, neverReady, SETUP_CHANGES, setupBlocker, UV_LOOKUP, uvText } from "../../manager/graphify";
import {
  cancelSetup,
  connectToVund,
  newGraphifyStore,
  refreshStatus,
  setupAfterConfirming,
  watchGraphifyPage,
  type GraphifyStore,
} from "../../manager/graphify_store";
import { projectPath } from "../../state/manager";
import { confirmDialog } from "../../widgets/dialogs";
import { Failure } from "../../widgets/Failure";
import { ProjectPicker } from "./common";

function Status({ store, folder }: { store: GraphifyStore; folder: string }) {
  const status = store.status.value;
  if (store.statusError.value) {
    return (
      <p class="error-text small" role="alert" data-testid="graphify-status-error">
        {store.statusError.value}
      </p>
    );
  }
  if (!status) return <p class="small muted">Consultando…</p>;
  return (
    <div class="probe" data-testid="graphify-status" data-verified={status.indexVerified}>
      <p class="small" data-testid="graphify-uv">
        {uvText(status)}
      </p>
      {!status.uvPath && (
        <p class="small muted" data-testid="graphify-uv-lookup">
          {UV_LOOKUP}
        </p>
      )}
      <p class={status.graph.error ? "error-text small" : "small"} data-testid="graphify-graph">
        {graphText(status)}
      </p>
      {status.version && <p class="small muted">Graphify {status.version}</p>}
      <button class="button" onClick={() => void refreshStatus(store, folder)} data-testid="graphify-refresh">
        Atualizar
      </button>
    </div>
  );
}

function Setup({ store, folder }: { store: GraphifyStore; folder: string }) {
  const run = store.run.value;
  const running = run?.phase === "running" || store.status.value?.setupInProgress === true;
  const blocker = setupBlocker(store.status.value);
  const ask = () => confirmDialog("Preparar o índice de código", SETUP_CHANGES, "Preparar", false);
  return (
    <>
      <h3>Preparar o índice</h3>
      <p class="small muted" data-testid="graphify-changes">
        {SETUP_CHANGES}
      </p>
      <div class="row">
        <button
          class="button primary"
          disabled={running || blocker !== null}
          title={blocker ?? undefined}
          onClick={() => void setupAfterConfirming(store, folder, ask)}
          data-testid="graphify-setup"
        >
          {store.status.value?.graph.ready ? "Atualizar o índice" : "Preparar o Graphify"}
        </button>
        {run?.phase === "running" && (
          <button class="button" onClick={() => void cancelSetup(store)} data-testid="graphify-cancel">
            Cancelar
          </button>
        )}
      </div>
      {blocker && (
        <p class="small muted" data-testid="graphify-setup-blocker">
          {blocker}
        </p>
      )}
      {run && (
        <div data-testid="graphify-run" data-phase={run.phase} data-stage={run.stage}>
          <pre class="login-output" data-testid="graphify-progress">{run.lines.join("\n")}</pre>
          {run.error && <Failure lead="A preparação do índice não terminou:" detail={run.error} testId="graphify-error" />}
        </div>
      )}
    </>
  );
}

function Connect({ store, folder }: { store: GraphifyStore; folder: string }) {
  return (
    <>
      <h3>Conectar ao Vund</h3>
      <div class="row">
        <button
          class="button"
          disabled={store.connecting.value || !store.status.value?.indexVerified}
          onClick={() => void connectToVund(store, folder)}
          data-testid="graphify-connect"
        >
          Conectar ao Vund
        </button>
      </div>
      {store.connected.value && (
        <p class="small" data-testid="graphify-connected">
          {store.connected.value}
        </p>
      )}
      {store.connectError.value && (
        <p class="error-text small" role="alert" data-testid="graphify-connect-error">
          {store.connectError.value}
        </p>
      )}
    </>
  );
}

export function GraphifyPage() {
  const store = useMemo(newGraphifyStore, []);
  const folder = projectPath();
  useEffect(() => watchGraphifyPage(store), [store]);
  useEffect(() => {
    store.status.value = null;
    store.statusError.value = null;
    if (folder) void refreshStatus(store, folder);
  }, [store, folder]);
  return (
    <section class="manager-page" data-testid="graphify-page">
      <ProjectPicker testId="graphify-project" none="(escolha um projeto)" />
      {!folder ? (
        <p class="small muted">Escolha um projeto para ver o índice de código.</p>
      ) : neverReady(store.status.value) ? (
        <div class="probe" data-testid="graphify-needs-uv">
          <p class="small muted">{NEEDS_UV}</p>
          <button class="button" onClick={() => void refreshStatus(store, folder)} data-testid="graphify-refresh">
            Atualizar
          </button>
        </div>
      ) : (
        <>
          <Status store={store} folder={folder} />
          <Setup store={store} folder={folder} />
          <Connect store={store} folder={folder} />
        </>
      )}
    </section>
  );
}
