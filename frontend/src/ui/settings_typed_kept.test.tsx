// @vitest-environment jsdom
// What the user typed in Settings outlives its section leaving the screen
// (another section chosen, the settings closed); the agent section's
// opening probe tests the binary as saved and never saves what was typed.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { settingsOpen, settingsTab, type SettingsTab } from "../state/app";
import { agentBinary } from "../state/layout";
import { dropSettingsDrafts, unsavedSettings } from "../state/settings";
import { Settings } from "./Settings";

const root = document.createElement("div");
document.body.append(root);
const field = (id: string) => root.querySelector<HTMLInputElement>(`[data-testid=${id}]`)!;
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
let probed: (string | null)[] = [];
let savedUrls: { binary: string | null; url: string }[] = [];
// Each agent binary's own configuration holds its own address.
const URL_OF: Record<string, string> = { "/usr/bin/vund": "http://127.0.0.1:8888", "/opt/outro/vund": "http://127.0.0.1:7777" };

beforeEach(() => {
  probed = [];
  savedUrls = [];
  agentBinary.value = "/usr/bin/vund";
  useBridge({
    invoke: async (cmd, args) => {
      if (cmd === "probe_vund") {
        probed.push((args as { binary: string | null }).binary);
        return { available: true, binary: "/usr/bin/vund", version: "1.0.0", currentDir: "/", error: null };
      }
      const binary = (args as { binary: string | null }).binary;
      if (cmd === "get_vund_memory_settings") return { backend: "hindsight", hindsightApiUrl: URL_OF[binary ?? ""] };
      if (cmd === "set_vund_hindsight_url") {
        savedUrls.push({ binary, url: (args as { url: string }).url });
        return (args as { url: string }).url;
      }
      throw new Error("unexpected " + cmd);
    },
    listen: async () => () => {},
  });
  settingsOpen.value = true;
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  settingsOpen.value = false;
  dropSettingsDrafts();
  agentBinary.value = "";
});

function type(id: string, text: string): void {
  act(() => {
    field(id).value = text;
    field(id).dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function section(tab: SettingsTab): Promise<void> {
  act(() => void (settingsTab.value = tab));
  await settle();
}

// The agent section's binary typed and saved; the tab is left there.
async function savedBinary(binary: string): Promise<void> {
  await section("agent");
  type("agent-binary", binary);
  act(() => field("agent-binary-save").click());
  await settle();
}

async function closedAndOpened(tab: SettingsTab): Promise<void> {
  act(() => void (settingsOpen.value = false));
  settingsTab.value = tab;
  act(() => void (settingsOpen.value = true));
  await settle();
}

it("keeps the typed agent binary and probes the saved one on opening", async () => {
  settingsTab.value = "agent";
  act(() => render(<Settings />, root));
  await settle();
  type("agent-binary", "/opt/vund/bin/vund");
  await section("catalog");
  await section("agent");
  expect(field("agent-binary").value).toBe("/opt/vund/bin/vund");
  await closedAndOpened("agent");
  expect(field("agent-binary").value).toBe("/opt/vund/bin/vund");
  expect(agentBinary.value).toBe("/usr/bin/vund");
  expect(probed).toEqual(["/usr/bin/vund", "/usr/bin/vund", "/usr/bin/vund"]);
  expect(field("agent-binary-unsaved")).not.toBeNull();
  act(() => field("agent-binary-save").click());
  await settle();
  expect(agentBinary.value).toBe("/opt/vund/bin/vund");
  expect(field("agent-binary-unsaved")).toBeNull();
  expect(probed.at(-1)).toBe("/opt/vund/bin/vund");
});

it("keeps the typed Hindsight address", async () => {
  settingsTab.value = "memory";
  act(() => render(<Settings />, root));
  await settle();
  type("hindsight-url", "http://127.0.0.1:9000");
  await section("about");
  await section("memory");
  expect(field("hindsight-url").value).toBe("http://127.0.0.1:9000");
  await closedAndOpened("memory");
  expect(field("hindsight-url").value).toBe("http://127.0.0.1:9000");
});

// The address was typed for the configuration of the agent binary then in
// use: another binary saved, the field shows that one's own address, and a
// save never takes the address typed for the one before to it.
it("ties the typed Hindsight address to the agent binary it was typed under", async () => {
  settingsTab.value = "memory";
  act(() => render(<Settings />, root));
  await settle();
  type("hindsight-url", "http://127.0.0.1:9000");
  await savedBinary("/opt/outro/vund");
  expect(agentBinary.value).toBe("/opt/outro/vund");
  await section("memory");
  expect(field("hindsight-url").value).toBe("http://127.0.0.1:7777");
  // Still unsaved, for the binary it was typed under.
  expect(unsavedSettings()).toEqual(["o endereço do servidor Hindsight digitado nas configurações para o binário /usr/bin/vund"]);
  act(() => field("hindsight-save").click());
  await settle();
  expect(savedUrls).toEqual([{ binary: "/opt/outro/vund", url: "http://127.0.0.1:7777" }]);
  // The binary it was typed under back, so is the address.
  await savedBinary("/usr/bin/vund");
  await section("memory");
  expect(field("hindsight-url").value).toBe("http://127.0.0.1:9000");
});

// Each agent binary keeps the address typed under it: typing under another
// binary does not take it, and a close would lose both.
it("keeps an address typed under each agent binary", async () => {
  settingsTab.value = "memory";
  act(() => render(<Settings />, root));
  await settle();
  type("hindsight-url", "http://127.0.0.1:9000");
  await savedBinary("/opt/outro/vund");
  await section("memory");
  type("hindsight-url", "http://127.0.0.1:7000");
  expect(unsavedSettings()).toEqual([
    "o endereço do servidor Hindsight digitado nas configurações para o binário /usr/bin/vund",
    "o endereço do servidor Hindsight digitado nas configurações para o binário /opt/outro/vund",
  ]);
  await savedBinary("/usr/bin/vund");
  await section("memory");
  expect(field("hindsight-url").value).toBe("http://127.0.0.1:9000");
  await savedBinary("/opt/outro/vund");
  await section("memory");
  expect(field("hindsight-url").value).toBe("http://127.0.0.1:7000");
  act(() => field("hindsight-save").click());
  await settle();
  expect(savedUrls).toEqual([{ binary: "/opt/outro/vund", url: "http://127.0.0.1:7000" }]);
  expect(unsavedSettings()).toEqual(["o endereço do servidor Hindsight digitado nas configurações para o binário /usr/bin/vund"]);
});

it("keeps the typed backup and restore paths", async () => {
  settingsTab.value = "catalog";
  act(() => render(<Settings />, root));
  await settle();
  type("catalog-backup-destination", "/tmp/copia.sqlite3");
  type("catalog-restore-source", "/tmp/antiga.sqlite3");
  await section("keys");
  await closedAndOpened("catalog");
  expect(field("catalog-backup-destination").value).toBe("/tmp/copia.sqlite3");
  expect(field("catalog-restore-source").value).toBe("/tmp/antiga.sqlite3");
});
