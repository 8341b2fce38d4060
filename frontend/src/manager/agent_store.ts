// The agent page's state while it is on screen: the installation's progress
// and outcome, and the application's update status with the last check's
// answer. `watchAgentPage` follows the native side's progress events until
// the returned function stops it.
import { signal, type Signal } from "@preact/signals";
import { errorText } from "../client/api";
import { installerApi, installerEvents } from "../client/installer";
import type { VundProbe } from "../client/agent_types";
import type { InstallProgress, UpdateStatus } from "../client/installer_types";
import { load, notify } from "../state/app";
import { agentProbed } from "../state/first_run";
import { agentBinary } from "../state/layout";

export interface AgentStore {
  progress: Signal<InstallProgress | null>;
  installing: Signal<boolean>;
  installed: Signal<VundProbe | null>;
  installError: Signal<string | null>;
  update: Signal<UpdateStatus | null>;
  // Why the update status could not be read; apart from the check's answer,
  // which lands at its own time and would otherwise hide it.
  updateError: Signal<string | null>;
  check: Signal<string | null>;
  // Counts the update checks asked for: only the latest one's answer lands.
  checks: number;
}

export function newAgentStore(): AgentStore {
  return { progress: signal(null), installing: signal(false), installed: signal(null), installError: signal(null), update: signal(null), updateError: signal(null), check: signal(null), checks: 0 };
}

export function watchAgentPage(store: AgentStore): () => void {
  let stops: (() => void)[] = [];
  let live = true;
  void Promise.all([
    installerEvents.on("vund://install-progress", (p) => (store.progress.value = p)),
    installerEvents.on("tarvo-app-update-progress", (s) => (store.update.value = s)),
  ])
    .then((s) => (live ? (stops = s) : s.forEach((stop) => stop())))
    .catch(() => undefined);
  void load(() => installerApi.updateStatus(), { into: store.update, error: store.updateError });
  // Where the platform has no official installer the answer comes at once,
  // without the network, and is worth showing as it is.
  void checkUpdate(store);
  return () => {
    live = false;
    stops.forEach((stop) => stop());
  };
}

// An installed agent becomes the one the window uses.
export async function installAgent(store: AgentStore): Promise<void> {
  store.installError.value = null;
  store.progress.value = null;
  const probe = await load(() => installerApi.installAgent(), { into: store.installed, error: store.installError, busy: store.installing });
  if (probe?.available && probe.binary) {
    agentBinary.value = probe.binary;
    notify("info", `Vund ${probe.version ?? ""} pronto em ${probe.binary}.`);
    agentProbed({ binary: probe.binary, version: probe.version ?? "" });
  }
}

// Checks may overlap (the page's own and a click): an older one answering
// last would hide what the newer said, a failure included.
export async function checkUpdate(store: AgentStore): Promise<void> {
  const turn = ++store.checks;
  let text: string;
  try {
    const notice = await installerApi.checkUpdate();
    text = notice ? `Versão ${notice.version} disponível.` : "O aplicativo está na versão mais recente.";
  } catch (e) {
    text = errorText(e);
  }
  if (turn === store.checks) store.check.value = text;
}
