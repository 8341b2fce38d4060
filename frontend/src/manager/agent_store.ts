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
  // Counts the update's progress events: a status read asked for before the
  // last one landed answers with an older state and is dropped.
  updateEvents: number;
  // Why the installation's or the update's progress cannot be followed: it
  // would stand still on the page without a word.
  installWatchError: Signal<string | null>;
  updateWatchError: Signal<string | null>;
}

export function newAgentStore(): AgentStore {
  return { progress: signal(null), installing: signal(false), installed: signal(null), installError: signal(null), update: signal(null), updateError: signal(null), check: signal(null), checks: 0, updateEvents: 0, installWatchError: signal(null), updateWatchError: signal(null) };
}

export function watchAgentPage(store: AgentStore): () => void {
  const stops: (() => void)[] = [];
  let live = true;
  // Each followed on its own: one refused leaves the other followed, and
  // still let go when the page is.
  const follow = (listening: Promise<() => void>, error: Signal<string | null>) => {
    void listening.then(
      (stop) => (live ? stops.push(stop) : stop()),
      (e) => {
        if (live) error.value = errorText(e);
      },
    );
  };
  follow(installerEvents.on("vund://install-progress", (p) => (store.progress.value = p)), store.installWatchError);
  follow(
    installerEvents.on("tarvo-app-update-progress", (s) => {
      store.updateEvents++;
      store.update.value = s;
    }),
    store.updateWatchError,
  );
  void readUpdateStatus(store);
  // Where the platform has no official installer the answer comes at once,
  // without the network, and is worth showing as it is.
  void checkUpdate(store);
  return () => {
    live = false;
    stops.forEach((stop) => stop());
  };
}

async function readUpdateStatus(store: AgentStore): Promise<void> {
  const seen = store.updateEvents;
  try {
    const status = await installerApi.updateStatus();
    if (seen === store.updateEvents) store.update.value = status;
    store.updateError.value = null;
  } catch (e) {
    store.updateError.value = errorText(e);
  }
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
