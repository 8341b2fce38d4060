// @vitest-environment jsdom
// A catalog copy or restore runs once however often its button is clicked
// while it runs, the section shown anew between; the next runs once it
// answered.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { settingsOpen, settingsTab } from "../state/app";
import { dropSettingsDrafts } from "../state/settings";
import { DialogHost } from "../widgets/dialogs";
import { Settings } from "./Settings";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const button = (text: string) => [...root.querySelectorAll<HTMLButtonElement>("[data-testid=settings-catalog] button")].find((b) => b.textContent === text)!;
let calls: { cmd: string; answer: () => void }[] = [];

beforeEach(() => {
  calls = [];
  useBridge({
    invoke: (cmd) => new Promise((resolve) => calls.push({ cmd, answer: () => resolve(cmd === "backup_catalog" ? "/copias/c.sqlite3" : "/dados/antes.bak") })),
    listen: async () => () => {},
  });
  settingsOpen.value = true;
  settingsTab.value = "catalog";
});

afterEach(async () => {
  // What still runs ends, so that the next test starts with nothing running.
  calls.forEach((c) => c.answer());
  await settle();
  act(() => render(null, root));
  useBridge(null);
  settingsOpen.value = false;
  dropSettingsDrafts();
});

function shown(): void {
  act(() => render(<><Settings /><DialogHost /></>, root));
}

function type(id: string, text: string): void {
  const field = root.querySelector<HTMLInputElement>(`[data-testid=${id}]`)!;
  act(() => {
    field.value = text;
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const asked = (cmd: string) => calls.filter((c) => c.cmd === cmd).length;

it("makes one copy while one runs", async () => {
  shown();
  type("catalog-backup-destination", "/copias/c.sqlite3");
  act(() => button("Fazer cópia").click());
  act(() => button("Fazer cópia").click());
  act(() => render(null, root));
  shown();
  act(() => button("Fazer cópia").click());
  await settle();
  expect(asked("backup_catalog")).toBe(1);
  calls[0].answer();
  await settle();
  act(() => button("Fazer cópia").click());
  await settle();
  expect(asked("backup_catalog")).toBe(2);
});

it("restores once while a restore runs", async () => {
  shown();
  type("catalog-restore-source", "/copias/c.sqlite3");
  act(() => button("Restaurar").click());
  await settle();
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=dialog-confirm]")!.click());
  await settle();
  act(() => button("Restaurar").click());
  await settle();
  expect(root.querySelector("[data-testid=dialog]")).toBeNull();
  expect(asked("restore_catalog")).toBe(1);
});
