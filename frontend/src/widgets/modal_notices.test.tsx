// @vitest-environment jsdom
// Notices inside an open dialog stay until it closes: one that went by itself
// would move the dialog's actions from under the pointer.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, it, vi } from "vitest";
import { notices, notify } from "../state/app";
import { Modal } from "./modal";

const root = document.createElement("div");
document.body.append(root);
const texts = () => notices.value.map((n) => n.text);

afterEach(() => {
  act(() => render(null, root));
  notices.value = [];
  vi.useRealTimers();
});

it("keeps a dialog's notices while it is open and lets the overdue ones go when it closes", () => {
  vi.useFakeTimers();
  notify("info", "antes do diálogo");
  act(() => render(<Modal label="Parar" onClose={() => {}} class="dialog">…</Modal>, root));
  act(() => notify("warning", "durante o diálogo"));
  act(() => void vi.advanceTimersByTime(10_000));
  expect(texts()).toEqual(["antes do diálogo", "durante o diálogo"]);
  // The workspace's news from before the dialog waits behind it; its own shows.
  expect([...root.querySelectorAll(".notice-toast")].map((e) => e.textContent)).toEqual(["durante o diálogo×"]);
  act(() => render(null, root));
  expect(texts()).toEqual([]);
  notify("info", "sem diálogo");
  vi.advanceTimersByTime(4_000);
  expect(texts()).toEqual([]);
});
