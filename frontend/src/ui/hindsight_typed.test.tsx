// @vitest-environment jsdom
// The Hindsight address is the user's typing: a save's answer shows the
// address as saved only while the field still holds what was sent.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { notices, settingsOpen, settingsTab } from "../state/app";
import { dropSettingsDrafts } from "../state/settings";
import { Settings } from "./Settings";

const root = document.createElement("div");
document.body.append(root);
const field = () => root.querySelector<HTMLInputElement>("[data-testid=hindsight-url]")!;
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
let saves: { url: string; answer: (saved: string) => void; fail: (error: Error) => void }[] = [];
// The address the agent's configuration holds.
let stored = "";

beforeEach(() => {
  saves = [];
  stored = "http://127.0.0.1:8888";
  notices.value = [];
  useBridge({
    invoke: (cmd, args) => {
      if (cmd === "get_vund_memory_settings") return Promise.resolve({ backend: "hindsight", hindsightApiUrl: stored });
      if (cmd === "set_vund_hindsight_url") {
        return new Promise((resolve, reject) => {
          const answer = (saved: string) => resolve((stored = saved));
          saves.push({ url: String(args?.url), answer, fail: reject });
        });
      }
      return Promise.reject(new Error("unexpected " + cmd));
    },
    listen: async () => () => {},
  });
  settingsTab.value = "memory";
  settingsOpen.value = true;
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  dropSettingsDrafts();
  settingsOpen.value = false;
});

function type(text: string): void {
  act(() => {
    field().value = text;
    field().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

it("keeps an address typed while the save ran", async () => {
  act(() => render(<Settings />, root));
  await settle();
  type("http://127.0.0.1:9000 ");
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=hindsight-save]")!.click());
  await settle();
  type("http://127.0.0.1:9001");
  saves[0].answer("http://127.0.0.1:9000");
  await settle();
  expect(saves.map((s) => s.url)).toEqual(["http://127.0.0.1:9000 "]);
  expect(field().value).toBe("http://127.0.0.1:9001");
});

it("shows the address as saved once the save answers", async () => {
  act(() => render(<Settings />, root));
  await settle();
  type("http://127.0.0.1:9000 ");
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=hindsight-save]")!.click());
  await settle();
  saves[0].answer("http://127.0.0.1:9000");
  await settle();
  expect(field().value).toBe("http://127.0.0.1:9000");
});

// The tab left while its save runs and shown again: it says the save runs,
// then shows what the save left, not the address the configuration held
// before.
for (const outcome of ["saved", "refused"] as const) {
  it(`shows, on coming back while a save ran, the address ${outcome === "saved" ? "saved" : "typed, with the error"}`, async () => {
    act(() => render(<Settings />, root));
    await settle();
    type("http://127.0.0.1:9000");
    act(() => root.querySelector<HTMLButtonElement>("[data-testid=hindsight-save]")!.click());
    await settle();
    act(() => void (settingsTab.value = "appearance"));
    await settle();
    act(() => void (settingsTab.value = "memory"));
    await settle();
    // Meanwhile it reads as the save it waits for, not as a query.
    const section = () => root.querySelector("[data-testid=settings-memory]")!.textContent;
    expect(section()).toContain("Salvando o endereço do servidor Hindsight…");
    expect(section()).not.toContain("Consultando");
    if (outcome === "saved") saves[0].answer("http://127.0.0.1:9000");
    else saves[0].fail(new Error("configuração somente leitura"));
    await settle();
    await settle();
    expect(field().value).toBe("http://127.0.0.1:9000");
    expect(notices.value.some((n) => n.kind === "error" && n.text === "configuração somente leitura")).toBe(outcome === "refused");
  });
}
