// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useBridge } from "../client/bridge";
import { EMPTY_FORM, GOAL_ANSWER_MS } from "./model";
import { GoalStore } from "./store";

const sent: string[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  useBridge({
    invoke(cmd, args) {
      if (cmd === "write_vund_frame") sent.push(String((args?.frame as { message?: unknown }).message));
      return Promise.resolve(null);
    },
    listen: () => Promise.resolve(() => {}),
  });
});

afterEach(() => {
  vi.useRealTimers();
  useBridge(null);
  sent.length = 0;
});

describe("a goal panel waiting for the agent's report", () => {
  it("says the agent is silent once the bound has passed, and not before", () => {
    const store = new GoalStore(() => 7);
    store.refresh();
    expect(sent).toEqual(["/studio-goal status"]);
    vi.advanceTimersByTime(GOAL_ANSWER_MS - 1);
    expect(store.silent.value).toBe(false);
    vi.advanceTimersByTime(1);
    expect(store.silent.value).toBe(true);
    // Asked again: waiting once more.
    store.refresh();
    expect(store.silent.value).toBe(false);
  });

  it("a report ends the wait, even one that comes late", () => {
    const store = new GoalStore(() => 7);
    store.expectReport();
    vi.advanceTimersByTime(GOAL_ANSWER_MS);
    expect(store.silent.value).toBe(true);
    store.take({ kind: "goal", state: { schema: 1, status: "idle" } });
    expect([store.silent.value, store.goal.value]).toEqual([false, null]);
    store.expectReport();
    vi.advanceTimersByTime(GOAL_ANSWER_MS);
    expect(store.silent.value).toBe(false);
  });

  it("asks nothing and waits for nothing without an agent", () => {
    const store = new GoalStore(() => null);
    store.refresh();
    vi.advanceTimersByTime(GOAL_ANSWER_MS);
    expect([sent, store.silent.value]).toEqual([[], false]);
  });
});

describe("a new goal's form", () => {
  // The start's answer comes when the test says.
  function heldStart(): () => void {
    let answer: () => void = () => {};
    useBridge({
      invoke: () => new Promise((resolve) => (answer = () => resolve(null))),
      listen: () => Promise.resolve(() => {}),
    });
    return () => answer();
  }

  it("is emptied and closed once its start went out", async () => {
    const answer = heldStart();
    const store = new GoalStore(() => 7);
    store.formShown.value = true;
    store.form.value = { ...EMPTY_FORM, objective: "Os testes passam" };
    const started = store.start();
    answer();
    expect(await started).toBe(true);
    expect([store.form.value, store.formShown.value]).toEqual([EMPTY_FORM, false]);
  });

  it("keeps what was typed into it while its start was on its way", async () => {
    const answer = heldStart();
    const store = new GoalStore(() => 7);
    store.formShown.value = true;
    store.form.value = { ...EMPTY_FORM, objective: "Os testes passam" };
    const started = store.start();
    const typed = { ...EMPTY_FORM, objective: "O próximo objetivo, escrito enquanto o primeiro ia" };
    store.form.value = typed;
    answer();
    expect(await started).toBe(true);
    expect([store.form.value, store.formShown.value]).toEqual([typed, true]);
  });
});
