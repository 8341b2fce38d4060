// The routing page's state while it is on screen: the local classifier's
// status and set-up with its live progress, the classifier choice and a
// test classification, the key's status with the answers of its commands,
// and the rankings with their age.
import { signal, type Signal } from "@preact/signals";
import { errorText } from "../client/api";
import { routingApi, routingEvents } from "../client/routing";
import type { BenchmarkRefresh, BenchmarksResult, RouterDecision, RouterStatus, VovoProgress, VovoStatus } from "../client/routing_types";
import { load } from "../state/app";
import type { ClassifierMode } from "./routing";

const PROGRESS_KEPT = 50;
const MODE_KEY = "tarvo.router.classifier";

export interface RoutingStore {
  vovo: Signal<VovoStatus | null>;
  // Why the status could not be read; a set-up's failure is `vovoError`.
  vovoReadError: Signal<string | null>;
  vovoError: Signal<string | null>;
  installing: Signal<boolean>;
  progress: Signal<VovoProgress[]>;
  mode: Signal<ClassifierMode>;
  decision: Signal<RouterDecision | null>;
  decisionError: Signal<string | null>;
  classifying: Signal<boolean>;
  key: Signal<RouterStatus | null>;
  keyMessage: Signal<string | null>;
  benchmarks: Signal<BenchmarksResult | null>;
  benchmarksError: Signal<string | null>;
  refreshing: Signal<boolean>;
  // Count the key's saves and removals that answered, and those of them
  // that changed it: a status read asked for before one of them answers
  // with an older status, and its answer would hide that one's message.
  keyAnswers: number;
  keyChanges: number;
  // The same for the set-ups that brought a status, and for the rankings'
  // forced refreshes against the page's first (cached) read of them.
  vovoChanges: number;
  benchmarkAnswers: number;
  benchmarkChanges: number;
}

function savedMode(): ClassifierMode {
  try {
    return globalThis.localStorage?.getItem(MODE_KEY) === "jev" ? "jev" : "vovo-local";
  } catch {
    return "vovo-local";
  }
}

export function newRoutingStore(): RoutingStore {
  return {
    vovo: signal(null),
    vovoReadError: signal(null),
    vovoError: signal(null),
    installing: signal(false),
    progress: signal([]),
    mode: signal(savedMode()),
    decision: signal(null),
    decisionError: signal(null),
    classifying: signal(false),
    key: signal(null),
    keyMessage: signal(null),
    benchmarks: signal(null),
    benchmarksError: signal(null),
    refreshing: signal(false),
    keyAnswers: 0,
    keyChanges: 0,
    vovoChanges: 0,
    benchmarkAnswers: 0,
    benchmarkChanges: 0,
  };
}

// Loads what the page shows and follows the set-up's progress; the returned
// function stops following it.
export function watchRoutingPage(store: RoutingStore): () => void {
  let stop: (() => void) | null = null;
  let left = false;
  void routingEvents
    .on("tarvo://vovo-progress", (event) => {
      store.progress.value = [...store.progress.value, event].slice(-PROGRESS_KEPT);
    })
    .then((unlisten) => (left ? unlisten() : (stop = unlisten)));
  void refreshVovo(store);
  void refreshKey(store);
  void loadBenchmarks(store, null);
  return () => {
    left = true;
    stop?.();
  };
}

export async function refreshVovo(store: RoutingStore): Promise<void> {
  const { vovoChanges } = store;
  const status = await load(() => routingApi.vovoStatus(), { error: store.vovoReadError });
  if (status && vovoChanges === store.vovoChanges) store.vovo.value = status;
}

export async function installVovo(store: RoutingStore): Promise<void> {
  store.progress.value = [];
  store.vovoError.value = null;
  const status = await load(() => routingApi.installVovo(), { into: store.vovo, error: store.vovoError, busy: store.installing });
  if (status) store.vovoChanges++;
}

export function chooseMode(store: RoutingStore, mode: ClassifierMode): void {
  store.mode.value = mode;
  store.decision.value = null;
  store.decisionError.value = null;
  try {
    globalThis.localStorage?.setItem(MODE_KEY, mode);
  } catch {
    // The choice still holds for this page.
  }
}

// Classifies the prompt with the chosen classifier.
export async function classifyPrompt(store: RoutingStore, prompt: string): Promise<void> {
  await decide(store, () => routingApi.classify(prompt, store.mode.value));
}

export async function testRemote(store: RoutingStore): Promise<void> {
  await decide(store, () => routingApi.testRemote());
}

async function decide(store: RoutingStore, work: () => Promise<RouterDecision>): Promise<void> {
  store.decisionError.value = null;
  store.decision.value = null;
  await load(work, { into: store.decision, error: store.decisionError, busy: store.classifying });
}

export async function refreshKey(store: RoutingStore): Promise<void> {
  const { keyAnswers, keyChanges } = store;
  try {
    const status = await routingApi.keyStatus();
    if (keyChanges === store.keyChanges) store.key.value = status;
    if (keyAnswers === store.keyAnswers) store.keyMessage.value = null;
  } catch (e) {
    if (keyAnswers !== store.keyAnswers) return;
    store.key.value = null;
    store.keyMessage.value = errorText(e);
  }
}

// Saves or removes the key; either answer (on this platform, often a
// refusal) is shown as it comes, with `done` once it is done.
async function changeKey(store: RoutingStore, work: () => Promise<RouterStatus>, done: string): Promise<boolean> {
  const status = await load(work, { into: store.key, error: store.keyMessage });
  store.keyAnswers++;
  if (status === undefined) return false;
  store.keyChanges++;
  store.keyMessage.value = done;
  return true;
}

// Answers whether the key was saved.
export async function saveKey(store: RoutingStore, key: string): Promise<boolean> {
  return changeKey(store, () => routingApi.saveKey(key), "Chave salva.");
}

export async function removeKey(store: RoutingStore): Promise<void> {
  await changeKey(store, () => routingApi.removeKey(), "Chave removida.");
}

export async function loadBenchmarks(store: RoutingStore, refresh: BenchmarkRefresh | null): Promise<void> {
  if (refresh !== null) {
    const result = await load(() => routingApi.benchmarks(refresh), { into: store.benchmarks, error: store.benchmarksError, busy: store.refreshing });
    store.benchmarkAnswers++;
    if (result) store.benchmarkChanges++;
    return;
  }
  const { benchmarkAnswers, benchmarkChanges } = store;
  try {
    const result = await routingApi.benchmarks(null);
    if (benchmarkChanges === store.benchmarkChanges) store.benchmarks.value = result;
    if (benchmarkAnswers === store.benchmarkAnswers) store.benchmarksError.value = null;
  } catch (e) {
    if (benchmarkAnswers === store.benchmarkAnswers) store.benchmarksError.value = errorText(e);
  }
}
