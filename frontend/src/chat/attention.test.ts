import { describe, expect, it } from "vitest";
import { attentionOf, chipOverride, type AgentActivity } from "./attention";

const at = (a: Partial<AgentActivity>): AgentActivity => ({ chip: "ready", running: false, waiting: 0, batchRunning: false, ...a });

describe("what a chat's agent needs said", () => {
  it.each([
    ["nothing under way", at({}), null, null],
    ["a question waits, during a turn", at({ running: true, waiting: 1 }), "approval", ["approval", "Aguardando aprovação"]],
    ["a turn runs", at({ running: true }), "running", ["running", "Respondendo…"]],
    ["a batch runs, the agent idle", at({ batchRunning: true }), "builder", ["builder", "Builder em execução"]],
    ["the agent ended", at({ chip: "exited" }), "ended", null],
    ["the agent failed to start", at({ chip: "error" }), "ended", null],
    ["stopped by the user", at({ chip: "superseded" }), null, null],
    ["a start under way is the status's to say", at({ chip: "starting", running: true }), null, null],
  ])("%s", (_, activity, attention, chip) => {
    expect(attentionOf(activity)).toBe(attention);
    expect(chipOverride(activity)).toEqual(chip);
  });
});
