import { afterEach, describe, expect, it, vi } from "vitest";
import { useBridge } from "../client/bridge";
import type { OllamaPullResult, OllamaStatus } from "../client/providers_types";
import { newProvidersStore, pullModel, refreshAccounts, refreshOllama, startLogin, watchProvidersPage, type ProvidersStore } from "./providers_store";

const calls: string[] = [];
const listened: string[] = [];
const status: OllamaStatus = { installed: true, running: true, version: "0.6.2", models: [{ name: "qwen3:8b", size: "5.2 GB", modified: null }], error: null };

// A bridge whose download waits until `finish` is called.
function bridge(): { finish: (answer: OllamaPullResult | string) => void } {
  let settle: ((answer: OllamaPullResult | string) => void) | null = null;
  calls.length = 0;
  listened.length = 0;
  useBridge({
    invoke(cmd) {
      calls.push(cmd);
      if (cmd === "pull_ollama_model") {
        return new Promise((resolve, reject) => {
          settle = (answer) => (typeof answer === "string" ? reject(new Error(answer)) : resolve(answer));
        });
      }
      return Promise.resolve(cmd === "get_ollama_status" ? status : null);
    },
    listen(event) {
      listened.push(event);
      return Promise.resolve(() => undefined);
    },
  });
  return { finish: (answer) => settle?.(answer) };
}

afterEach(() => {
  useBridge(null);
  vi.useRealTimers();
});

describe("an Ollama download", () => {
  it("knows its model and start while it runs, keeps the answer and reads the models again", async () => {
    vi.useFakeTimers({ now: 1_000_000, toFake: ["Date"] });
    const { finish } = bridge();
    const store = newProvidersStore();
    const done = pullModel(store, "  llama3.2:1b ");
    expect(store.pulling.value).toBe("llama3.2:1b");
    expect(store.pullStartedAt.value).toBe(1_000_000);
    expect(store.pull.value).toBeNull();
    const answer = { model: "llama3.2:1b", success: true, output: "pulling 3f8e... 100%\nsuccess" };
    finish(answer);
    await done;
    expect(store.pulling.value).toBeNull();
    expect(store.pullStartedAt.value).toBeNull();
    expect(store.pull.value).toEqual(answer);
    expect(store.ollama.value).toEqual(status);
    expect(calls).toEqual(["pull_ollama_model", "get_ollama_status"]);
    expect(listened).toEqual([]);
  });

  it("a refused download shows its error and leaves the models as they were", async () => {
    const { finish } = bridge();
    const store = newProvidersStore();
    const done = pullModel(store, "llama3.2:1b");
    finish("Instale o Ollama antes de baixar modelos.");
    await done;
    expect(store.pullError.value).toBe("Instale o Ollama antes de baixar modelos.");
    expect(store.pulling.value).toBeNull();
    expect(store.pullStartedAt.value).toBeNull();
    expect(calls).toEqual(["pull_ollama_model"]);
  });
});

// A bridge whose login start waits until `started` is called; what else is
// asked answers at once.
function loginBridge(): { asked: { cmd: string; args: unknown }[]; started: () => void } {
  const asked: { cmd: string; args: unknown }[] = [];
  const waiting: (() => void)[] = [];
  let made = 0;
  useBridge({
    invoke(cmd, args) {
      asked.push({ cmd, args });
      if (cmd === "start_provider_login") {
        const id = `login-${++made}`;
        return new Promise((resolve) => waiting.push(() => resolve({ id, provider: "openai", output: "", done: false, success: null })));
      }
      return Promise.resolve(null);
    },
    listen: () => Promise.resolve(() => undefined),
  });
  return { asked, started: () => waiting.splice(0).forEach((run) => run()) };
}

describe("a login", () => {
  it("starts once however often Entrar is clicked while it starts", async () => {
    const { asked, started } = loginBridge();
    const store = newProvidersStore();
    const first = startLogin(store, "openai");
    const second = startLogin(store, "openai");
    await Promise.resolve();
    started();
    await Promise.all([first, second]);
    expect(asked.filter((a) => a.cmd === "start_provider_login")).toHaveLength(1);
    expect(store.login.value?.id).toBe("login-1");
    watchProvidersPage(store)();
  });

  it("that comes once the page is left is ended, not left running", async () => {
    const { asked, started } = loginBridge();
    const store = newProvidersStore();
    const leave = watchProvidersPage(store);
    const starting = startLogin(store, "openai");
    await Promise.resolve();
    leave();
    started();
    await starting;
    expect(asked.filter((a) => a.cmd === "cancel_provider_login").map((a) => a.args)).toEqual([{ id: "login-1" }]);
  });
});

// Two reads of one list overlap (the page's own and a click on Atualizar, or
// the one after a download): what the older answers after the newer has
// landed stays out, a failure included.
describe("overlapping reads", () => {
  const REFUSED = "O processo não respondeu.";
  const ollama = (store: ProvidersStore) => [store.ollama.value, store.ollamaError.value];
  const accounts = (store: ProvidersStore) => [store.accounts.value, store.accountsError.value];
  const oldStatus = { ...status, models: [] };
  // What is read, its command, the newer answer and what it shows, the older answer.
  type Case = [string, string, (store: ProvidersStore) => Promise<void>, (store: ProvidersStore) => unknown[], unknown, unknown, unknown];
  const cases: Case[] = [
    ["the Ollama status, then an older one", "get_ollama_status", refreshOllama, ollama, status, status, oldStatus],
    ["the Ollama status, then an older failure", "get_ollama_status", refreshOllama, ollama, status, status, REFUSED],
    ["the accounts, then older ones", "get_provider_accounts", refreshAccounts, accounts, { accounts: [{ id: "new" }] }, [{ id: "new" }], { accounts: [{ id: "old" }] }],
    ["the accounts, then an older failure", "get_provider_accounts", refreshAccounts, accounts, { accounts: [{ id: "new" }] }, [{ id: "new" }], REFUSED],
  ];
  it.each(cases)("%s: the older does not land", async (_, cmd, read, shown, newer, shownNewer, older) => {
    const pending: ((o: unknown) => void)[] = [];
    useBridge({
      invoke: (called) =>
        called !== cmd ? Promise.resolve(null) : new Promise((resolve, reject) => pending.push((o) => (typeof o === "string" ? reject(new Error(o)) : resolve(o)))),
      listen: () => Promise.resolve(() => undefined),
    });
    const store = newProvidersStore();
    const first = read(store);
    const second = read(store);
    pending[1](newer);
    await second;
    pending[0](older);
    await first;
    expect(shown(store)).toEqual([shownNewer, null]);
  });
});
