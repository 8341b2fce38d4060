// Opening a side panel whose content is still to be read: it shows once that
// is in, or after PANEL_CONTENT_WAIT_MS, and a later choice is never undone
// by a read that ends after it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useBridge } from "../client/bridge";
import { PANEL_CONTENT_WAIT_MS, readBeforeShowing, sidePanel, togglePanel } from "./app";

// A read that ends when the test says (or fails).
function pending() {
  let end: () => void = () => {};
  let fail: () => void = () => {};
  const read = new Promise<void>((resolve, reject) => {
    end = resolve;
    fail = () => reject(new Error("falhou"));
  });
  return { read, end, fail };
}

type Step = "end" | "fail" | "wait" | "wait-less" | "toggle" | "other-tab" | "close";

const cases: { name: string; from?: "git"; steps: Step[]; shown: string }[] = [
  { name: "shows when its content is in", steps: ["end"], shown: "log" },
  { name: "shows when its read fails (the panel says why)", steps: ["fail"], shown: "log" },
  { name: "shows after the wait without its content", steps: ["wait"], shown: "log" },
  { name: "is not shown before the wait ends", steps: ["wait-less"], shown: "none" },
  { name: "a second toggle while it waits keeps it closed", steps: ["toggle", "end", "wait"], shown: "none" },
  { name: "a second toggle while it waits keeps the other panel", from: "git", steps: ["toggle", "end", "wait"], shown: "git" },
  { name: "replaces the panel shown once its content is in", from: "git", steps: ["end"], shown: "log" },
  { name: "a tab chosen while it waits stays", steps: ["other-tab", "end", "wait"], shown: "git" },
  { name: "a close while it waits leaves the panel closed", from: "git", steps: ["close", "end", "wait"], shown: "none" },
  { name: "a toggle after a tab chosen while it waits opens it", steps: ["other-tab", "toggle", "end"], shown: "log" },
];

describe("a side panel that reads before it shows", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    sidePanel.value = "none";
  });
  afterEach(async () => {
    // Whatever still waits ends here, with this test's timers.
    await vi.advanceTimersByTimeAsync(PANEL_CONTENT_WAIT_MS);
    vi.useRealTimers();
    useBridge(null);
  });

  for (const { name, from, steps, shown } of cases) {
    it(name, async () => {
      const content = pending();
      readBeforeShowing("log", () => content.read);
      if (from) sidePanel.value = from;
      togglePanel("log");
      expect(sidePanel.value).toBe(from ?? "none");
      for (const step of steps) {
        if (step === "end") content.end();
        else if (step === "fail") content.fail();
        else if (step === "wait") await vi.advanceTimersByTimeAsync(PANEL_CONTENT_WAIT_MS);
        else if (step === "wait-less") await vi.advanceTimersByTimeAsync(PANEL_CONTENT_WAIT_MS - 1);
        else if (step === "toggle") togglePanel("log");
        else if (step === "other-tab") sidePanel.value = "git";
        else sidePanel.value = "none";
        await vi.advanceTimersByTimeAsync(0);
      }
      expect(sidePanel.value).toBe(shown);
    });
  }

  it("shows at once when there is nothing to read, and closes when shown", () => {
    readBeforeShowing("log", () => null);
    togglePanel("log");
    expect(sidePanel.value).toBe("log");
    togglePanel("log");
    expect(sidePanel.value).toBe("none");
  });
});
