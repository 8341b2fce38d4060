// Optional integrations: RTK's status with connect and disconnect (live
// progress, cancel, conflicts and partial states explained), and the
// statuses of uv and ai-memory. Their managed installers and the ai-memory
// connection run only where the statuses say the platform supports them;
// elsewhere their buttons are disabled with the reason beneath. A status
// that could not be read says why in place of its waiting texts; one read
// earlier stays beside the failure.
import { useEffect, useState } from "preact/hooks";
import { aiMemoryActions, aiMemoryConnection, managedInstall, rtkView, toolLine, uvLine, type Action } from "../../manager/integrations";
import {
  askFixed,
  cancelRtk,
  newIntegrationsStore,
  refreshIntegrations,
  runRtk,
  type IntegrationsStore,
} from "../../manager/integrations_store";
import { Failure } from "../../widgets/Failure";

// Why a managed action is off here, in one line under its buttons.
function Reason({ action, testId }: { action: { reason: string | null }; testId: string }) {
  if (!action.reason) return null;
  return (
    <p class="small muted" id={testId} data-testid={testId}>
      {action.reason}
    </p>
  );
}

const described = (action: Action, id: string) => (action.reason ? { "aria-describedby": id, title: action.reason } : {});

function Rtk({ store }: { store: IntegrationsStore }) {
  const status = store.rtk.value;
  const view = rtkView(status);
  const install = managedInstall("rtk", status);
  const running = store.running.value;
  return (
    <>
      <h3>RTK</h3>
      {store.rtkReadError.value && <Failure lead="Não foi possível consultar o RTK:" detail={store.rtkReadError.value} testId="rtk-read-error" />}
      {(status || !store.rtkReadError.value) && (
        <div class="probe" data-testid="rtk-status" data-tone={view.tone}>
          <p class="small">Programa: {status ? toolLine(status.binaryPath, status.version, status.onCurrentPath) : "…"}</p>
          {status?.vundExtensionPath && <p class="small muted">Extensão do agente: {status.vundExtensionPath}</p>}
          <p class={view.tone === "error" ? "error-text small" : "small"} data-testid="rtk-headline">
            <strong>{view.headline}</strong>
          </p>
          {view.detail && <p class="small muted">{view.detail}</p>}
        </div>
      )}
      <div class="row">
        <button class="button primary" disabled={!!running || !view.canConnect} onClick={() => void runRtk(store, "connect")} data-testid="rtk-connect">
          {running?.action === "connect" ? "Conectando…" : "Conectar ao Vund"}
        </button>
        <button class="button" disabled={!!running || !view.canDisconnect} onClick={() => void runRtk(store, "disconnect")} data-testid="rtk-disconnect">
          {running?.action === "disconnect" ? "Desconectando…" : "Desconectar"}
        </button>
        {running && (
          <button class="button" onClick={() => void cancelRtk(store)} data-testid="rtk-cancel">
            Cancelar
          </button>
        )}
        <button
          class="button"
          disabled={!!running || !install.enabled}
          onClick={() => void askFixed(store, status?.binaryPath ? "update-rtk" : "install-rtk")}
          {...described(install, "rtk-install-reason")}
          data-testid="rtk-install"
        >
          {status?.binaryPath ? "Atualizar RTK" : "Instalar RTK"}
        </button>
      </div>
      <Reason action={install} testId="rtk-install-reason" />
      {store.rtkError.value && (
        <p class="error-text small" role="alert" data-testid="rtk-error">
          {store.rtkError.value}
        </p>
      )}
      {store.progress.value.length > 0 && (
        <pre class="login-output" data-testid="rtk-progress">
          {store.progress.value.join("\n")}
        </pre>
      )}
    </>
  );
}

function Uv({ store }: { store: IntegrationsStore }) {
  const status = store.uv.value;
  const install = managedInstall("uv", status);
  return (
    <>
      <h3>uv</h3>
      {store.uvReadError.value && <Failure lead="Não foi possível consultar o uv:" detail={store.uvReadError.value} testId="uv-read-error" />}
      {(status || !store.uvReadError.value) && (
        <div class="probe" data-testid="uv-status">
          <p class="small">{uvLine(status)}</p>
        </div>
      )}
      <div class="row">
        <button
          class="button"
          disabled={!install.enabled}
          onClick={() => void askFixed(store, status?.binaryPath ? "update-uv" : "install-uv")}
          {...described(install, "uv-install-reason")}
          data-testid="uv-install"
        >
          {status?.binaryPath ? "Atualizar uv" : "Instalar uv"}
        </button>
      </div>
      <Reason action={install} testId="uv-install-reason" />
    </>
  );
}

function AiMemory({ store }: { store: IntegrationsStore }) {
  const status = store.aiMemory.value;
  const connection = aiMemoryConnection(status);
  const actions = aiMemoryActions(status);
  return (
    <>
      <h3>ai-memory</h3>
      {store.aiMemoryReadError.value && <Failure lead="Não foi possível consultar o ai-memory:" detail={store.aiMemoryReadError.value} testId="ai-memory-read-error" />}
      {(status || !store.aiMemoryReadError.value) && (
        <div class="probe" data-testid="ai-memory-status" data-tone={connection.tone}>
          <p class="small">Programa: {status ? toolLine(status.binaryPath, status.version, status.installed) : "…"}</p>
          <p class={connection.tone === "error" ? "error-text small" : "small"} data-testid="ai-memory-connection">
            {connection.text}
          </p>
        </div>
      )}
      <div class="row">
        <button
          class="button"
          disabled={!actions.connect.enabled}
          onClick={() => void askFixed(store, "setup-ai-memory")}
          {...described(actions.connect, "ai-memory-reason")}
          data-testid="ai-memory-setup"
        >
          Conectar
        </button>
        <button
          class="button"
          disabled={!actions.update.enabled}
          onClick={() => void askFixed(store, "update-ai-memory")}
          {...described(actions.update, "ai-memory-reason")}
          data-testid="ai-memory-update"
        >
          Atualizar
        </button>
        <button
          class="button"
          disabled={!actions.disconnect.enabled}
          onClick={() => void askFixed(store, "disconnect-ai-memory")}
          {...described(actions.disconnect, "ai-memory-reason")}
          data-testid="ai-memory-disconnect"
        >
          Desconectar
        </button>
      </div>
      <Reason action={actions} testId="ai-memory-reason" />
    </>
  );
}

export function IntegrationsPage() {
  const [store] = useState(newIntegrationsStore);
  useEffect(() => void refreshIntegrations(store), []);
  return (
    <section class="manager-page" data-testid="page-integrations">
      <div class="row">
        <p class="small muted grow">Ferramentas opcionais ao lado do agente.</p>
        <button class="button" disabled={!!store.running.value} onClick={() => void refreshIntegrations(store)} data-testid="integrations-refresh">
          Atualizar
        </button>
      </div>
      {store.notice.value && (
        <p class="small warn" role="status" data-testid="integrations-notice">
          {store.notice.value}
        </p>
      )}
      <Rtk store={store} />
      <Uv store={store} />
      <AiMemory store={store} />
    </section>
  );
}
