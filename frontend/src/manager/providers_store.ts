// The providers page's state while it is on screen: one login at a time,
// polled until it ends and cancelled when it is left; the quotas, the
// account list and the Ollama tool with its downloads (the tool's progress
// comes only in the answer at the end; meanwhile the page knows the model
// and when the download began).
import { signal, type Signal } from "@preact/signals";
import { errorText } from "../client/api";
import { providersApi } from "../client/providers";
import type { LoginStatus, OllamaPullResult, OllamaStatus, ProviderAccount, VendorUsageSnapshot } from "../client/providers_types";
import { load } from "../state/app";
import { binary } from "../state/manager";

const POLL_MS = 500;

export interface ProvidersStore {
  login: Signal<LoginStatus | null>;
  loginError: Signal<string | null>;
  // The open login's status could not be read: nothing follows it any more.
  // The native side keeps its child (and its place) until it is cancelled or
  // grows too old, so it stays on screen to be cancelled, but takes no answer.
  loginUnfollowed: Signal<boolean>;
  // A login being started: one at a time.
  loginStarting: Signal<boolean>;
  // The page was left: a login that starts after is ended at once.
  left: boolean;
  usage: Signal<VendorUsageSnapshot | null>;
  usageError: Signal<string | null>;
  loadingUsage: Signal<boolean>;
  accounts: Signal<ProviderAccount[] | null>;
  accountsError: Signal<string | null>;
  ollama: Signal<OllamaStatus | null>;
  // Why the last status read failed (null once one succeeds).
  ollamaError: Signal<string | null>;
  pulling: Signal<string | null>;
  pull: Signal<OllamaPullResult | null>;
  pullError: Signal<string | null>;
  // When the running download began (Date.now()), for its elapsed time.
  pullStartedAt: Signal<number | null>;
  // Counts the reads of each asked for: only the latest one's answer lands.
  reads: { accounts: number; ollama: number };
}

export function newProvidersStore(): ProvidersStore {
  return {
    login: signal(null),
    loginError: signal(null),
    loginUnfollowed: signal(false),
    loginStarting: signal(false),
    left: false,
    usage: signal(null),
    usageError: signal(null),
    loadingUsage: signal(false),
    accounts: signal(null),
    accountsError: signal(null),
    ollama: signal(null),
    ollamaError: signal(null),
    pulling: signal(null),
    pull: signal(null),
    pullError: signal(null),
    pullStartedAt: signal(null),
    reads: { accounts: 0, ollama: 0 },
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
      .catch((e) => {
        // A read of a login already cancelled or replaced has nothing to say.
        if (store.login.value?.id !== id) return;
        store.loginError.value = errorText(e);
        store.loginUnfollowed.value = true;
      });
  }, POLL_MS);
}

// Loads what the page shows; the returned function ends a login left open.
export function watchProvidersPage(store: ProvidersStore): () => void {
  void refreshUsage(store, false);
  void refreshAccounts(store);
  void refreshOllama(store);
  return () => {
    store.left = true;
    stopPolling();
    const open = store.login.value;
    if (open) void providersApi.cancelLogin(open.id).catch(() => undefined);
  };
}

export async function startLogin(store: ProvidersStore, provider: string): Promise<void> {
  if (store.loginStarting.value) return;
  store.loginStarting.value = true;
  await cancelLogin(store);
  store.loginError.value = null;
  const status = await load(() => providersApi.startLogin(binary(), provider.trim()), { into: store.login, error: store.loginError });
  store.loginStarting.value = false;
  if (store.left) return void (await cancelLogin(store));
  if (status && !status.done) poll(store, status.id);
}

// Sends one answer; the field is cleared by the caller whatever happens,
// so a typed credential does not linger on screen. What comes back after the
// login was cancelled or replaced does not bring it back.
export async function answerLogin(store: ProvidersStore, value: string): Promise<void> {
  const open = store.login.value;
  if (!open) return;
  const still = () => store.login.value?.id === open.id;
  let status: LoginStatus;
  try {
    status = await providersApi.answerLogin(open.id, value);
  } catch (e) {
    if (still()) store.loginError.value = errorText(e);
    return;
  }
  if (!still()) return;
  store.login.value = status;
  store.loginError.value = null;
  if (!status.done) poll(store, open.id);
}

// Ends the login (a running child is killed) and frees its place.
export async function cancelLogin(store: ProvidersStore): Promise<void> {
  stopPolling();
  const open = store.login.value;
  store.login.value = null;
  store.loginUnfollowed.value = false;
  if (!open) return;
  try {
    await providersApi.cancelLogin(open.id);
  } catch (e) {
    store.loginError.value = errorText(e);
  }
}

export async function refreshUsage(store: ProvidersStore, force: boolean): Promise<void> {
  await load(() => providersApi.usage(binary(), force), { into: store.usage, error: store.usageError, busy: store.loadingUsage });
}

// Reads may overlap (the page's own, a click, the one after a download): an
// older one answering last would show a stale list, or hide it behind its
// failure.
async function readLatest<T>(store: ProvidersStore, of: keyof ProvidersStore["reads"], work: () => Promise<T>, into: Signal<T | null>, error: Signal<string | null>): Promise<void> {
  const read = ++store.reads[of];
  try {
    const answer = await work();
    if (read !== store.reads[of]) return;
    into.value = answer;
    error.value = null;
  } catch (e) {
    if (read === store.reads[of]) error.value = errorText(e);
  }
}

export async function refreshAccounts(store: ProvidersStore): Promise<void> {
  await readLatest(store, "accounts", async () => (await providersApi.accounts(binary())).accounts, store.accounts, store.accountsError);
}

export async function refreshOllama(store: ProvidersStore): Promise<void> {
  await readLatest(store, "ollama", () => providersApi.ollamaStatus(), store.ollama, store.ollamaError);
}

export async function pullModel(store: ProvidersStore, model: string): Promise<void> {
  store.pulling.value = model.trim();
  store.pullError.value = null;
  store.pull.value = null;
  store.pullStartedAt.value = Date.now();
  await load(() => providersApi.pullModel(model), { into: store.pull, error: store.pullError });
  store.pulling.value = null;
  store.pullStartedAt.value = null;
  if (store.pull.value) await refreshOllama(store);
}
