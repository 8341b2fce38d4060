// The providers page's state while it is on screen: one login at a time,
// polled until it ends and cancelled when it is left; the quotas, the
// account list and the Ollama tool with its downloads, whose progress is
// followed from the page's opening (the events come while a download runs).
import { signal, type Signal } from "@preact/signals";
import { errorText } from "../client/api";
import { providersApi, providersEvents } from "../client/providers";
import type { LoginStatus, OllamaPullResult, OllamaStatus, ProviderAccount, VendorUsageSnapshot } from "../client/types";
import { binary } from "../state/manager";
import { pullProgress, type PullProgress } from "./providers";

const POLL_MS = 500;

export interface ProvidersStore {
  login: Signal<LoginStatus | null>;
  loginError: Signal<string | null>;
  usage: Signal<VendorUsageSnapshot | null>;
  usageError: Signal<string | null>;
  loadingUsage: Signal<boolean>;
  accounts: Signal<ProviderAccount[] | null>;
  accountsError: Signal<string | null>;
  ollama: Signal<OllamaStatus | null>;
  pulling: Signal<string | null>;
  pull: Signal<OllamaPullResult | null>;
  pullError: Signal<string | null>;
  // The running download's newest progress.
  pullProgress: Signal<PullProgress | null>;
}

export function newProvidersStore(): ProvidersStore {
  return {
    login: signal(null),
    loginError: signal(null),
    usage: signal(null),
    usageError: signal(null),
    loadingUsage: signal(false),
    accounts: signal(null),
    accountsError: signal(null),
    ollama: signal(null),
    pulling: signal(null),
    pull: signal(null),
    pullError: signal(null),
    pullProgress: signal(null),
  };
}

let timer: ReturnType<typeof setTimeout> | null = null;

function stopPolling(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
}

function poll(store: ProvidersStore, id: string): void {
  stopPolling();
  timer = setTimeout(() => {
    void providersApi
      .loginStatus(id)
      .then((s) => {
        if (store.login.value?.id !== id) return;
        store.login.value = s;
        if (!s.done) poll(store, id);
      })
      .catch((e) => (store.loginError.value = errorText(e)));
  }, POLL_MS);
}

let listening: Promise<unknown> = Promise.resolve();

// Loads what the page shows and follows a download's progress; the returned
// function stops following it and ends a login left open.
export function watchProvidersPage(store: ProvidersStore): () => void {
  let stop: (() => void) | null = null;
  let left = false;
  listening = providersEvents
    .on("tarvo://ollama-progress", (event) => {
      if (event.model === store.pulling.value) store.pullProgress.value = pullProgress(event.line);
    })
    .then((unlisten) => (left ? unlisten() : (stop = unlisten)))
    .catch(() => undefined);
  void refreshUsage(store, false);
  void refreshAccounts(store);
  void refreshOllama(store);
  return () => {
    left = true;
    stop?.();
    stopPolling();
    const open = store.login.value;
    if (open) void providersApi.cancelLogin(open.id).catch(() => undefined);
  };
}

export async function startLogin(store: ProvidersStore, provider: string): Promise<void> {
  await cancelLogin(store);
  store.loginError.value = null;
  try {
    const status = await providersApi.startLogin(binary(), provider.trim());
    store.login.value = status;
    if (!status.done) poll(store, status.id);
  } catch (e) {
    store.loginError.value = errorText(e);
  }
}

// Sends one answer; the field is cleared by the caller whatever happens,
// so a typed credential does not linger on screen.
export async function answerLogin(store: ProvidersStore, value: string): Promise<void> {
  const open = store.login.value;
  if (!open) return;
  try {
    store.login.value = await providersApi.answerLogin(open.id, value);
    store.loginError.value = null;
    if (!store.login.value.done) poll(store, open.id);
  } catch (e) {
    store.loginError.value = errorText(e);
  }
}

// Ends the login (a running child is killed) and frees its place.
export async function cancelLogin(store: ProvidersStore): Promise<void> {
  stopPolling();
  const open = store.login.value;
  store.login.value = null;
  if (!open) return;
  try {
    await providersApi.cancelLogin(open.id);
  } catch (e) {
    store.loginError.value = errorText(e);
  }
}

export async function refreshUsage(store: ProvidersStore, force: boolean): Promise<void> {
  store.loadingUsage.value = true;
  try {
    store.usage.value = await providersApi.usage(binary(), force);
    store.usageError.value = null;
  } catch (e) {
    store.usageError.value = errorText(e);
  } finally {
    store.loadingUsage.value = false;
  }
}

export async function refreshAccounts(store: ProvidersStore): Promise<void> {
  try {
    store.accounts.value = (await providersApi.accounts(binary())).accounts;
    store.accountsError.value = null;
  } catch (e) {
    store.accountsError.value = errorText(e);
  }
}

export async function refreshOllama(store: ProvidersStore): Promise<void> {
  store.ollama.value = await providersApi.ollamaStatus().catch(() => null);
}

export async function pullModel(store: ProvidersStore, model: string): Promise<void> {
  store.pulling.value = model.trim();
  store.pullError.value = null;
  store.pull.value = null;
  store.pullProgress.value = null;
  // The events of this download must find the page listening.
  await listening;
  try {
    store.pull.value = await providersApi.pullModel(model);
  } catch (e) {
    store.pullError.value = errorText(e);
  } finally {
    store.pulling.value = null;
    store.pullProgress.value = null;
  }
  if (store.pull.value) await refreshOllama(store);
}
