// @vitest-environment jsdom
// The OpenRouter key typed on the routing page leaves its field once saved;
// a save the native side refuses keeps it there, with the reason, so that
// it can be saved again without being pasted anew.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../../client/bridge";
import type { RouterStatus } from "../../client/routing_types";
import { RoutingPage } from "./RoutingPage";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

const REFUSED = "Não foi possível guardar a chave OpenRouter: o cofre de credenciais recusou a gravação.";
const SAVED: RouterStatus = { configured: true, source: "credential-store", storageAvailable: true };

// The page with its key save answered by `save`.
function page(save: () => Promise<RouterStatus>) {
  useBridge({
    invoke: async (cmd) => {
      if (cmd === "get_auto_router_status") return { configured: false, source: null, storageAvailable: true };
      if (cmd === "save_auto_router_key") return save();
      throw new Error(`not here: ${cmd}`);
    },
    listen: async () => () => {},
  });
  act(() => render(<RoutingPage />, root));
}

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
});

for (const [name, save, field, message] of [
  ["refused", () => Promise.reject(REFUSED), "sk-or-typed", REFUSED],
  ["saved", async () => SAVED, "", "Chave salva."],
] as const) {
  it(`leaves the typed key in its field only when the save is ${name}`, async () => {
    page(save);
    await settle();
    const input = root.querySelector<HTMLInputElement>("[data-testid=router-key-input]")!;
    input.value = "sk-or-typed";
    act(() => void input.dispatchEvent(new Event("input", { bubbles: true })));
    act(() => root.querySelector<HTMLButtonElement>("[data-testid=router-key-save]")!.click());
    await settle();
    expect(root.querySelector<HTMLInputElement>("[data-testid=router-key-input]")!.value).toBe(field);
    expect(root.querySelector("[data-testid=router-key-message]")?.textContent).toBe(message);
  });
}
