// @vitest-environment jsdom
// The checks ticked for approval, and the switch, are the user's edit until
// "Aprovar" saves them: the panel leaving the screen and coming back (its
// approval read again) and a read answered while the user ticks leave them
// as the user left them.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { QualityConfig } from "../client/quality_types";
import { selectedSessionId } from "../state/app";
import { QualityPanel } from "./Quality";
import { chooseOwnProject } from "./own_project.test_support";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const box = (name: string) => root.querySelector<HTMLInputElement>(`[data-testid=quality-check][data-name=${name}]`)!;
const toggle = () => root.querySelector<HTMLInputElement>("[data-testid=quality-enabled]")!;

const saved: QualityConfig = {
  enabled: false,
  checks: [],
  availableChecks: [
    { name: "lint", command: "eslint ." },
    { name: "test", command: "vitest run" },
  ],
};
let reads: ((config: QualityConfig) => void)[] = [];

beforeEach(() => {
  reads = [];
  chooseOwnProject();
  useBridge({
    invoke: (cmd) => {
      if (cmd === "quality_get_config") return new Promise((resolve) => reads.push(resolve));
      return Promise.reject(new Error("unexpected " + cmd));
    },
    listen: async () => () => {},
  });
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  selectedSessionId.value = null;
});

async function shownPanel(): Promise<void> {
  act(() => render(<QualityPanel />, root));
  await settle();
}

async function answerReads(): Promise<void> {
  const waiting = reads;
  reads = [];
  for (const read of waiting) read(structuredClone(saved));
  await settle();
}

it("keeps the ticked checks while the panel is off the screen", async () => {
  await shownPanel();
  await answerReads();
  act(() => box("lint").click());
  act(() => toggle().click());
  expect(box("lint").checked).toBe(true);
  act(() => render(null, root));
  await shownPanel();
  await answerReads();
  expect(box("lint").checked).toBe(true);
  expect(box("test").checked).toBe(false);
  expect(toggle().checked).toBe(true);
});

it("keeps a check ticked while the approval was being read again", async () => {
  await shownPanel();
  await answerReads();
  act(() => render(null, root));
  await shownPanel();
  act(() => box("test").click());
  await answerReads();
  expect(box("test").checked).toBe(true);
});
