// The agent's installation, with its progress as a bar with stages and
// bytes, and the application's update status.
import { useSignal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { errorText } from "../../client/api";
import { installerApi, installerEvents } from "../../client/installer";
import type { InstallProgress, UpdateStatus, VundProbe } from "../../client/types";
import { bytesText, installFraction, phaseText, stageIndex, STAGES } from "../../manager/install";
import { notify } from "../../state/app";
import { agentBinary } from "../../state/layout";

export function AgentPage() {
  const progress = useSignal<InstallProgress | null>(null);
  const installing = useSignal(false);
  const installed = useSignal<VundProbe | null>(null);
  const installError = useSignal<string | null>(null);
  const update = useSignal<UpdateStatus | null>(null);
  const check = useSignal<string | null>(null);
  useEffect(() => {
    let stops: (() => void)[] = [];
    let live = true;
    void Promise.all([
      installerEvents.on("vund://install-progress", (p) => (progress.value = p)),
      installerEvents.on("tarvo-app-update-progress", (s) => (update.value = s)),
    ])
      .then((s) => (live ? (stops = s) : s.forEach((stop) => stop())))
      .catch(() => undefined);
    void installerApi
      .updateStatus()
      .then((s) => (update.value = s))
      .catch((e) => (check.value = errorText(e)));
    // Where the platform has no official installer the answer comes at once,
    // without the network, and is worth showing as it is.
    void checkNow();
    return () => {
      live = false;
      stops.forEach((stop) => stop());
    };
  }, []);
  const install = async () => {
    installing.value = true;
    installError.value = null;
    progress.value = null;
    try {
      const probe = await installerApi.installAgent();
      installed.value = probe;
      if (probe.available && probe.binary) {
        agentBinary.value = probe.binary;
        notify("info", `Vund ${probe.version ?? ""} pronto em ${probe.binary}.`);
      }
    } catch (e) {
      installError.value = errorText(e);
    } finally {
      installing.value = false;
    }
  };
  async function checkNow() {
    try {
      const notice = await installerApi.checkUpdate();
      check.value = notice ? `Versão ${notice.version} disponível.` : "O aplicativo está na versão mais recente.";
    } catch (e) {
      check.value = errorText(e);
    }
  }
  const p = progress.value;
  const current = p ? stageIndex(p.stage) : -1;
  return (
    <section class="manager-page" data-testid="page-agent">
      <h3>Instalar o agente</h3>
      <p class="small muted">Baixa o binário oficial do Vund para Linux, confere o SHA-256 e a versão e o guarda numa pasta do aplicativo.</p>
      <div class="row">
        <button class="button primary" disabled={installing.value} onClick={() => void install()} data-testid="install-agent">
          {installing.value ? "Instalando…" : "Instalar o Vund"}
        </button>
      </div>
      {(p || installing.value) && (
        <div class="install-progress" data-testid="install-progress" data-stage={p?.stage ?? ""}>
          <ol class="stages">
            {STAGES.map(([stage, label], i) => (
              <li key={stage} class={i < current || p?.stage === "done" ? "done" : i === current ? "current" : ""}>
                {label}
              </li>
            ))}
          </ol>
          <progress max={1} value={installFraction(p)} data-testid="install-bar" />
          {p && (
            <p class="small" data-testid="install-message">
              {p.message} {bytesText(p) && <span class="muted">({bytesText(p)})</span>}
            </p>
          )}
        </div>
      )}
      {installError.value && (
        <p class="error-text" data-testid="install-error">
          {installError.value}
        </p>
      )}
      {installed.value && (
        <p class="small" data-testid="install-result">
          {installed.value.available ? `Instalado: ${installed.value.binary} (${installed.value.version})` : installed.value.error}
        </p>
      )}

      <h3>Atualizações do aplicativo</h3>
      {update.value && (
        <div class="probe" data-testid="update-status" data-phase={update.value.phase}>
          <p>{phaseText(update.value)}</p>
          {update.value.error && <p class="error-text">{update.value.error}</p>}
          {update.value.notice && <p class="small muted">Versão {update.value.notice.version}</p>}
        </div>
      )}
      <div class="row">
        <button class="button" onClick={() => void checkNow()} data-testid="check-update">
          Procurar atualização
        </button>
      </div>
      {check.value && (
        <p class="small" data-testid="update-check">
          {check.value}
        </p>
      )}
    </section>
  );
}
