// The code-graph explorer of one project folder: the step shown, the steps
// to go back to, the answer of the native side and the search box's text.
// Kept per folder while the window runs; an answer that arrives after the
// user moved on is dropped.
import { signal, type Signal } from "@preact/signals";
import { errorText } from "../client/api";
import { graphApi } from "../client/graph";
import type { GraphView } from "../client/graph_types";
import type { GraphStep } from "./model";

export interface GraphStore {
  root: string;
  step: Signal<GraphStep>;
  back: Signal<GraphStep[]>;
  view: Signal<GraphView | null>;
  loading: Signal<boolean>;
  error: Signal<string | null>;
  typed: Signal<string>;
  asked: number;
}

const stores = new Map<string, GraphStore>();

export function graphFor(root: string): GraphStore {
  let store = stores.get(root);
  if (!store) {
    store = {
      root,
      step: signal({ kind: "overview" }),
      back: signal([]),
      view: signal(null),
      loading: signal(false),
      error: signal(null),
      typed: signal(""),
      asked: 0,
    };
    stores.set(root, store);
  }
  return store;
}

function ask(root: string, step: GraphStep): Promise<GraphView> {
  switch (step.kind) {
    case "overview":
      return graphApi.overview(root);
    case "search":
      return graphApi.search(root, step.text);
    case "community":
      return graphApi.community(root, step.id);
    case "node":
      return graphApi.neighborhood(root, step.id);
  }
}

// Shows `step`, remembering the current one to go back to.
export async function show(store: GraphStore, step: GraphStep, remember = true): Promise<void> {
  if (remember && store.view.value) store.back.value = [...store.back.value, store.step.value];
  store.step.value = step;
  await reload(store);
}

export async function reload(store: GraphStore): Promise<void> {
  const asked = ++store.asked;
  store.loading.value = true;
  try {
    const view = await ask(store.root, store.step.value);
    if (asked !== store.asked) return;
    store.view.value = view;
    store.error.value = null;
  } catch (error) {
    if (asked !== store.asked) return;
    store.view.value = null;
    store.error.value = errorText(error);
  } finally {
    if (asked === store.asked) store.loading.value = false;
  }
}

export function goBack(store: GraphStore): Promise<void> | void {
  const steps = store.back.value;
  if (steps.length === 0) return;
  store.back.value = steps.slice(0, -1);
  return show(store, steps[steps.length - 1], false);
}
