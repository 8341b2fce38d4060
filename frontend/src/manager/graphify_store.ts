// The Graphify page's state while it is on screen: the chosen project's
// status, the set-up it started (fed by the progress events of its request
// id, asked to be agreed to once per project) and the outcome of handing
// the MCP preset to the agent.
import { signal, type Signal } from "@preact/signals";
import { errorText } from "../client/api";
import { graphifyApi, graphifyEvents } from "../client/graphify";
import { mcpApi } from "../client/mcp";
import type { GraphifyStatus } from "../client/graphify_types";
import { persistedValue } from "../state/layout";
import { listOf, text } from "../state/stored";
import { load } from "../state/app";
import { binary, projectPath } from "../state/manager";
import { confirmedWith, endRun, foldProgress, presetRequest, startRun, type SetupRun } from "./graphify";

// The projects whose set-up the user agreed to once (what it changes in the
// project's files is asked before the first).
export const confirmedProjects = persistedValue("graphifyConfirmed", [], listOf(text));

export interface GraphifyStore {
  status: Signal<GraphifyStatus | null>;
  statusError: Signal<string | null>;
  run: Signal<SetupRun | null>;
  connecting: Signal<boolean>;
  connected: Signal<string | null>;
  connectError: Signal<string | null>;
  // Counts the status reads asked for: only the latest one's answer lands,
  // and only while its project is the one picked.
  reads: number;
}

export function newGraphifyStore(): GraphifyStore {
  return {
    status: signal(null),
    statusError: signal(null),
    run: signal(null),
    connecting: signal(false),
    connected: signal(null),
    connectError: signal(null),
    reads: 0,
  };
}

export async function refreshStatus(store: GraphifyStore, folder: string): Promise<void> {
  const read = ++store.reads;
  try {
    const status = await graphifyApi.status(folder);
    if (read !== store.reads || projectPath() !== folder) return;
    store.status.value = status;
    store.statusError.value = null;
  } catch (e) {
    if (read !== store.reads || projectPath() !== folder) return;
    store.status.value = null;
    store.statusError.value = errorText(e);
  }
}

// Listens to the set-up's progress while the page is open; the returned
// function stops listening.
export function watchGraphifyPage(store: GraphifyStore): () => void {
  let stop: (() => void) | null = null;
  let left = false;
  void graphifyEvents
    .on("tarvo://graphify-progress", (event) => (store.run.value = foldProgress(store.run.value, event)))
    .then((unlisten) => (left ? unlisten() : (stop = unlisten)));
  return () => {
    left = true;
    stop?.();
  };
}

export async function startSetup(store: GraphifyStore, folder: string): Promise<void> {
  const requestId = crypto.randomUUID();
  store.run.value = startRun(requestId);
  store.connected.value = null;
  try {
    const status = await graphifyApi.setup(folder, requestId);
    if (projectPath() === folder) store.status.value = status;
    store.run.value = endRun(store.run.value, null);
  } catch (e) {
    store.run.value = endRun(store.run.value, errorText(e));
  }
  await refreshStatus(store, folder);
}

// A set-up, after `ask` has been answered yes once for this project.
export async function setupAfterConfirming(store: GraphifyStore, folder: string, ask: () => Promise<boolean>): Promise<void> {
  if (!confirmedProjects.value.includes(folder)) {
    if (!(await ask())) return;
    confirmedProjects.value = confirmedWith(confirmedProjects.value, folder);
  }
  await startSetup(store, folder);
}

export async function cancelSetup(store: GraphifyStore): Promise<void> {
  const run = store.run.value;
  if (!run || run.phase !== "running") return;
  try {
    await graphifyApi.cancelSetup(run.requestId);
  } catch (e) {
    store.run.value = { ...run, error: errorText(e) };
  }
}

// Saves Graphify's MCP server into the project's configuration for the agent.
export async function connectToVund(store: GraphifyStore, folder: string): Promise<void> {
  store.connectError.value = null;
  store.connected.value = null;
  const connect = async () => {
    const preset = await graphifyApi.mcpPreset(folder);
    const saved = await mcpApi.ensure(presetRequest(preset, binary()));
    return saved.created ? `Servidor MCP ${preset.name} salvo em ${saved.configPath}.` : `O servidor MCP ${preset.name} já estava em ${saved.configPath}.`;
  };
  await load(connect, { into: store.connected, error: store.connectError, busy: store.connecting });
}
