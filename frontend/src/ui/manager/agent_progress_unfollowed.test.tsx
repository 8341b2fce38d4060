// @vitest-environment jsdom
// A progress the page cannot follow says so where it would have moved.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../../client/bridge";
import { AgentPage } from "./AgentPage";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const REFUSED = "A janela não entregou os eventos.";

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
});

const cases: [string, string, string][] = [
  ["installation", "vund://install-progress", "Não foi possível acompanhar o progresso da instalação:"],
  ["update", "tarvo-app-update-progress", "Não foi possível acompanhar o progresso da atualização:"],
];

it.each(cases)("the %s's progress that cannot be followed is said", async (_, refused, lead) => {
  useBridge({
    invoke: () => Promise.resolve(null),
    listen: (event) => (event === refused ? Promise.reject(new Error(REFUSED)) : Promise.resolve(() => undefined)),
  });
  act(() => render(<AgentPage />, root));
  await settle();
  const shown = [...root.querySelectorAll("[role=alert]")].map((n) => n.textContent);
  expect(shown).toEqual([lead + REFUSED]);
});
