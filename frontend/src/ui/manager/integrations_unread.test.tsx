// @vitest-environment jsdom
// A status the native side could not read leaves the waiting text: the page
// says why, keeps a status read earlier beside it, and Atualizar asks again.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../../client/bridge";
import type { AiMemoryStatus, RtkStatus, UvStatus } from "../../client/integrations_types";
import { IntegrationsPage } from "./IntegrationsPage";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const REFUSED = "O processo não respondeu.";

const rtk: RtkStatus = {
  supported: false,
  wingetAvailable: false,
  version: "0.23.0",
  binaryPath: "/usr/bin/rtk",
  onCurrentPath: true,
  vundSupported: true,
  vundExtensionPath: null,
  vundConfigured: false,
  vundManagedByTarvo: false,
  vundSetupPending: false,
  vundPartialRecovery: false,
  vundStateConflict: false,
};
const uv: UvStatus = { supported: false, wingetAvailable: false, version: "0.5.1", binaryPath: "/usr/bin/uv" };
const aiMemory: AiMemoryStatus = {
  supported: false,
  installed: true,
  managed: false,
  version: "1.4.2",
  binaryPath: "/usr/bin/ai-memory",
  serverReachable: false,
  vundConfigured: false,
  vundManagedByTarvo: false,
  vundSetupPending: false,
  vundPartialRecovery: false,
  vundExternalConfig: false,
  vundStateConflict: false,
};
const STATUSES: Record<string, unknown> = { get_rtk_status: rtk, get_uv_status: uv, get_ai_memory_status: aiMemory };

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
});

const cases: [string, string, string, string][] = [
  ["get_rtk_status", "rtk", "Não foi possível consultar o RTK:", "Não conectado"],
  ["get_uv_status", "uv", "Não foi possível consultar o uv:", "/usr/bin/uv — versão 0.5.1"],
  ["get_ai_memory_status", "ai-memory", "Não foi possível consultar o ai-memory:", "Não conectado ao agente."],
];

it.each(cases)("%s: a failed read says why, and a later one is kept beside the next failure", async (command, tool, lead, shown) => {
  let fails = true;
  useBridge({
    invoke: async (cmd) => {
      if (cmd === command && fails) throw new Error(REFUSED);
      return STATUSES[cmd] ?? null;
    },
    listen: async () => () => {},
  });
  act(() => render(<IntegrationsPage />, root));
  await settle();
  const block = () => root.querySelector(`[data-testid=${tool}-status]`)?.textContent ?? "";
  const error = () => root.querySelector(`[data-testid=${tool}-read-error]`)?.textContent ?? null;
  const refresh = async () => {
    act(() => root.querySelector<HTMLButtonElement>("[data-testid=integrations-refresh]")!.click());
    await settle();
  };
  expect(block()).not.toContain("Verificando…");
  expect(error()).toBe(lead + REFUSED);
  fails = false;
  await refresh();
  expect(block()).toContain(shown);
  expect(error()).toBeNull();
  fails = true;
  await refresh();
  expect(block()).toContain(shown);
  expect(error()).toBe(lead + REFUSED);
});
