// The agent's installation, with its progress as a bar with stages and
// bytes, and the application's update status.
import { useEffect, useState } from "preact/hooks";
import type { InstallProgress } from "../../client/installer_types";
import { checkUpdate, installAgent, newAgentStore, watchAgentPage, type AgentStore } from "../../manager/agent_store";
import { bytesText, installFailureText, installFraction, noInstallerHere, phaseText, stageIndex, STAGES } from "../../manager/install";
import { openSettings } from "../../state/app";
import { managerOpen } from "../../state/manager";
import { Failure } from "../../widgets/Failure";

// Away from the manager to Settings → Agente, where a path is tested.
function givePath(): void {
  managerOpen.value = false;
  openSettings("agent");
}

// The bar with its stages; a failure ends it at the stage it reached, with
// the error in its place and the other way to an agent beside it.
function Progress({ progress: p, error }: { progress: InstallProgress | null; error: string | null }) {
  const current = p ? stageIndex(p.stage) : error ? 0 : -1;
  const stageClass = (i: number) => (error && i === current ? "failed" : i < current || p?.stage === "done" ? "done" : i === current ? "current" : "");
  return (
    <div class={error ? "install-progress failed" : "install-progress"} data-testid="install-progress" data-stage={error ? "failed" : (p?.stage ?? "")}>
      <ol class="stages">
        {STAGES.map(([stage, label], i) => (
          <li key={stage} class={stageClass(i)}>
            {label}
          </li>
        ))}
      </ol>
      <progress max={1} value={installFraction(p)} data-testid="install-bar" />
      {error ? (
        <div class="error-text small" role="alert" data-testid="install-error">
          <p>A instalação parou: {installFailureText(error)}</p>
          {installFailureText(error) !== error && (
            <details>
              <summary>Detalhes</summary>
              <code>{error}</code>
            </details>
          )}
          <p class="install-path">
            Se o Vund já está neste computador, diga onde ele está.{" "}
            <button class="button" onClick={givePath} data-testid="install-path">
              Informar o caminho
            </button>
          </p>
        </div>
      ) : (
        p && (
          <p class="small" data-testid="install-message">
            {p.message} {bytesText(p) && <span class="muted">({bytesText(p)})</span>}
          </p>
        )
      )}
    </div>
  );
}

function Install({ store }: { store: AgentStore }) {
  const installed = store.installed.value;
  return (
    <>
      <h3>Instalar o agente</h3>
      <p class="small muted">Baixa o binário oficial do Vund para Linux, confere o SHA-256 e a versão e o guarda numa pasta do aplicativo.</p>
      <div class="row">
        <button class="button primary" disabled={store.installing.value} onClick={() => void installAgent(store)} data-testid="install-agent">
          {store.installing.value ? "Instalando…" : "Instalar o Vund"}
        </button>
      </div>
      {(store.progress.value || store.installing.value || store.installError.value) && <Progress progress={store.progress.value} error={store.installError.value} />}
      {store.installWatchError.value && <Failure lead="Não foi possível acompanhar o progresso da instalação:" detail={store.installWatchError.value} testId="install-watch-error" />}
      {installed && (
        <p class="small" data-testid="install-result">
          {installed.available ? `Instalado: ${installed.binary} (${installed.version})` : installed.error}
        </p>
      )}
    </>
  );
}

function Updates({ store }: { store: AgentStore }) {
  const update = store.update.value;
  return (
    <>
      <h3>Atualizações do aplicativo</h3>
      {update && (
        <div class="probe" data-testid="update-status" data-phase={update.phase}>
          <p>{phaseText(update)}</p>
          {update.error && <p class="error-text">{update.error}</p>}
          {update.notice && <p class="small muted">Versão {update.notice.version}</p>}
        </div>
      )}
      {store.updateError.value && <Failure lead="Não foi possível consultar o estado da atualização:" detail={store.updateError.value} testId="update-status-error" />}
      {store.updateWatchError.value && <Failure lead="Não foi possível acompanhar o progresso da atualização:" detail={store.updateWatchError.value} testId="update-watch-error" />}
      {!noInstallerHere(store.check.value) && (
        <div class="row">
          <button class="button" onClick={() => void checkUpdate(store)} data-testid="check-update">
            Procurar atualização
          </button>
        </div>
      )}
      {store.check.value && (
        <p class={noInstallerHere(store.check.value) ? "small muted" : "small"} data-testid="update-check">
          {store.check.value}
        </p>
      )}
    </>
  );
}

export function AgentPage() {
  const [store] = useState(newAgentStore);
  useEffect(() => watchAgentPage(store), []);
  return (
    <section class="manager-page" data-testid="page-agent">
      <Install store={store} />
      <Updates store={store} />
    </section>
  );
}
