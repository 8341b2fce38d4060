// @vitest-environment jsdom
// The Hindsight address is the user's typing: a save's answer shows the
// address as saved only while the field still holds what was sent.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { settingsOpen, settingsTab } from "../state/app";
import { Settings } from "./Settings";

const root = document.createElement("div");
document.body.append(root);
const field = () => root.querySelector<HTMLInputElement>("[data-testid=hindsight-url]")!;
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
let saves: { url: string; answer: (saved: string) => void }[] = [];

beforeEach(() => {
  saves = [];
  useBridge({
    invoke: (cmd, args) => {
      if (cmd === "get_vund_memory_settings") return Promise.resolve({ backend: "hindsight", hindsightApiUrl: "http://127.0.0.1:8888" });
      if (cmd === "set_vund_hindsight_url") return new Promise((resolve) => saves.push({ url: String(args?.url), answer: resolve }));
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
