// @vitest-environment jsdom
// An update status the native side could not read stays on the page beside
// the check's answer, whichever of the two lands last.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../../client/bridge";
import { AgentPage } from "./AgentPage";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const REFUSED = "O estado da atualização não pôde ser lido.";
const NO_INSTALLER = "Não há instalador oficial para Linux.";

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
});

const cases: [string, () => Promise<unknown>, string][] = [
  ["answers none", async () => null, "O aplicativo está na versão mais recente."],
  ["has no installer here", async () => Promise.reject(new Error(NO_INSTALLER)), NO_INSTALLER],
];

it.each(cases)("a failed status read is kept when the check that %s lands after it", async (_, check, checked) => {
  let answerCheck: () => void = () => undefined;
  useBridge({
    invoke: (cmd) => {
      if (cmd === "get_app_update_status") return Promise.reject(new Error(REFUSED));
      if (cmd === "check_app_update") return new Promise((resolve) => (answerCheck = () => resolve(check())));
      return Promise.resolve(null);
    },
    listen: async () => () => {},
  });
  act(() => render(<AgentPage />, root));
  await settle();
  answerCheck();
  await settle();
  expect(root.querySelector("[data-testid=page-agent]")!.textContent).toContain(REFUSED);
  expect(root.querySelector("[data-testid=update-status-error]")?.textContent ?? null).toBe("Não foi possível consultar o estado da atualização:" + REFUSED);
  expect(root.querySelector("[data-testid=update-check]")?.textContent).toBe(checked);
});
