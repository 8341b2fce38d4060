// Two update checks overlap (the page's own and a click on Procurar
// atualização): whatever the older one answers after the newer has landed is
// dropped, so a failure is not hidden by an older answer.
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { checkUpdate, newAgentStore } from "./agent_store";

afterEach(() => useBridge(null));

const UNREACHABLE = "O servidor de atualizações não respondeu.";
const NOTICE = { version: "2.1.0", installerUrl: "", sha256: "", bytes: null, platform: "linux", releaseNotesUrl: null, developerIdSigned: null, notarized: null };
type Outcome = typeof NOTICE | null | string;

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
