// @vitest-environment jsdom
// A Vovo status the native side could not read leaves the waiting text and
// is not told as a failed set-up; a set-up's answer then shows the status.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../../client/bridge";
import type { VovoStatus } from "../../client/routing_types";
import { RoutingPage } from "./RoutingPage";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const REFUSED = "O Python do Vovo não respondeu.";

const ready: VovoStatus = {
  packageInstalled: true,
  modelReady: true,
  model: "vovo-small",
  modelSubfolder: "vovo-small",
  packageVersion: "0.3.0",
  modelDownloadApproxBytes: 1.7e9,
  recommendedRamBytes: 2e9,
};

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
});

it("shows why the Vovo status could not be read, then the status a set-up answers", async () => {
  useBridge({
    invoke: async (cmd) => {
      if (cmd === "get_vovo_status") throw new Error(REFUSED);
      if (cmd === "install_vovo") return ready;
      return null;
    },
    listen: async () => () => {},
  });
  act(() => render(<RoutingPage />, root));
  await settle();
  const page = () => root.querySelector("[data-testid=page-routing]")!.textContent ?? "";
  const unread = () => root.querySelector("[data-testid=vovo-read-error]")?.textContent ?? null;
  expect(page()).not.toContain("Consultando…");
  expect(page()).not.toContain("A preparação do Vovo falhou");
  expect(unread()).toBe("Não foi possível consultar o Vovo:" + REFUSED);
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=vovo-install]")!.click());
  await settle();
  expect(root.querySelector("[data-testid=vovo-state]")?.textContent).toContain("Pronto para classificar localmente");
  expect(unread()).toBeNull();
});
