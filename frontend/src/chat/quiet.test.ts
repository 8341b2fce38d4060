import { describe, expect, it } from "vitest";
import { quietExpecting, quietIdle, quietTake, quietUserSent, QUIET_TURN_MS, type QuietState } from "./quiet";

const answer = (id: string, success = true) => ({ type: "response", command: "prompt", id, success });
const start = { type: "agent_start" };
const delta = { type: "message_update", assistantMessageEvent: { type: "text_delta", delta: "/studio-goal" } };
const end = { type: "agent_end" };
const note = { type: "extension_ui_request", method: "notify", message: "VUND_STUDIO_GOAL_STATE: {}" };

// Frames in, the ones that reach the conversation out ("user" marks a
// prompt the user sent between two frames; a number, the time passing).
function run(steps: (Record<string, unknown> | "user" | number)[], expecting = ["q1"]): string[] {
  let state: QuietState = expecting.reduce(quietExpecting, quietIdle);
  let now = 1000;
  const kept: string[] = [];
  for (const step of steps) {
    if (step === "user") state = quietUserSent(state);
    else if (typeof step === "number") now += step;
    else {
      const [next, through] = quietTake(state, step, now);
      state = next;
      if (through) kept.push(String(step.type));
    }
  }
  return kept;
}

describe("the window's own prompts stay out of the conversation", () => {
  it("an agent without the extension: its answer and the turn it runs", () => expect(run([answer("q1"), start, delta, end])).toEqual([]));
  it("the extension's notification and no turn: the next turn is shown", () => expect(run([answer("q1"), note, start, delta, end])).toEqual(["extension_ui_request", "agent_start", "message_update", "agent_end"]));
  it("a turn long after the answer is not its", () => expect(run([answer("q1"), QUIET_TURN_MS + 1, start, end])).toEqual(["agent_start", "agent_end"]));
  it("the user sent meanwhile: the turn is the user's", () => expect(run([answer("q1"), "user", start, end])).toEqual(["agent_start", "agent_end"]));
  it("a refusal is not shown, and no turn is taken for it", () => expect(run([answer("q1", false), start, end])).toEqual(["agent_start", "agent_end"]));
  it("another prompt's answer goes through", () => expect(run([answer("u1"), start, end])).toEqual(["response", "agent_start", "agent_end"]));
  it("nothing expected: everything goes through", () => expect(run([answer("q1"), start, end], [])).toEqual(["response", "agent_start", "agent_end"]));
});
