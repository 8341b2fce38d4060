import { afterEach, expect, it } from "vitest";
import { useBridge, type BridgeEvent } from "../client/bridge";
import { checkUpdate, newAgentStore, watchAgentPage, type AgentStore } from "./agent_store";

afterEach(() => useBridge(null));

const tick = () => new Promise((r) => setTimeout(r, 0));
const UNREACHABLE = "O servidor de atualizações não respondeu.";
const NOTICE = { version: "2.1.0", installerUrl: "", sha256: "", bytes: null, platform: "linux", releaseNotesUrl: null, developerIdSigned: null, notarized: null };
type Outcome = typeof NOTICE | null | string;

// Two update checks overlap (the page's own and a click on Procurar
// atualização): whatever the older one answers after the newer has landed is
// dropped, so a failure is not hidden by an older answer.
const cases: [string, Outcome, Outcome, string][] = [
  ["an older answer after a newer failure", UNREACHABLE, NOTICE, UNREACHABLE],
  ["an older failure after a newer answer", null, UNREACHABLE, "O aplicativo está na versão mais recente."],
];

it.each(cases)("%s does not land", async (_, newer, older, shown) => {
  const pending: ((o: Outcome) => void)[] = [];
  useBridge({
    invoke: () => new Promise((resolve, reject) => pending.push((o) => (typeof o === "string" ? reject(new Error(o)) : resolve(o)))),
    listen: () => Promise.resolve(() => undefined),
  });
  const store = newAgentStore();
  const first = checkUpdate(store);
  const second = checkUpdate(store);
  await Promise.resolve();
  pending[1](newer);
  await second;
  pending[0](older);
  await first;
  expect(store.check.value).toBe(shown);
});

// The page reads the update status once when it opens, while a download's
// progress may already be coming in: the read's answer is older than any
// event that landed after it was asked for.
const status = (phase: string, downloadedBytes: number) => ({ requestId: "r1", phase, downloadedBytes, totalBytes: 100, recordId: null, notice: null, scheduled: false, verified: false, error: null });

it("an update's progress that lands before the status read is not overwritten by it", async () => {
  const handlers = new Map<string, (e: BridgeEvent) => void>();
  let answerStatus: (s: unknown) => void = () => undefined;
  useBridge({
    invoke: (cmd) => (cmd === "get_app_update_status" ? new Promise((resolve) => (answerStatus = resolve)) : Promise.resolve(null)),
    listen: (event, handler) => (handlers.set(event, handler), Promise.resolve(() => handlers.delete(event))),
  });
  const store = newAgentStore();
  const stop = watchAgentPage(store);
  await tick();
  handlers.get("tarvo-app-update-progress")!({ event: "tarvo-app-update-progress", id: 1, payload: status("downloading", 60) });
  answerStatus(status("downloading", 10));
  await tick();
  expect(store.update.value?.downloadedBytes).toBe(60);
  stop();
});

const REFUSED = "A janela não entregou os eventos.";
const follows: [string, string, (store: AgentStore) => string | null][] = [
  ["the installation's", "vund://install-progress", (store) => store.installWatchError.value],
  ["the update's", "tarvo-app-update-progress", (store) => store.updateWatchError.value],
];

it.each(follows)("a failure to follow %s progress is shown", async (_, refused, shown) => {
  const stops: string[] = [];
  useBridge({
    invoke: () => Promise.resolve(null),
    listen: (event) => (event === refused ? Promise.reject(new Error(REFUSED)) : Promise.resolve(() => void stops.push(event))),
  });
  const store = newAgentStore();
  const stop = watchAgentPage(store);
  await tick();
  expect(shown(store)).toBe(REFUSED);
  // The other progress is still followed, and let go with the page.
  stop();
  expect(stops).toHaveLength(1);
});
