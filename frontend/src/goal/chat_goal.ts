// A chat's goal and the Builder batches the goal asks for: the parts every
// chat is made with (the window provides them at its start), which take the
// goal extension's reports from the chat's agent.
//
//   provideChatParts((chat) => new ChatGoal(chat));   // once, before any chat
//   chatGoal(chat).goal.act("pause");
import type { VundFrame } from "../client/agent_types";
import { readParallelFrame } from "../builder/model";
import { BuilderStore } from "../builder/store";
import type { ChatParts, ChatSession } from "../state/chat";
import { awaitedBatch, formTyped, readGoalFrame } from "./model";
import { GoalStore } from "./store";

export class ChatGoal implements ChatParts {
  readonly goal: GoalStore;
  readonly builder: BuilderStore;

  constructor(chat: ChatSession) {
    const generation = () => chat.readyGeneration();
    this.goal = new GoalStore(generation, () => chat.cwd, (_generation, message) => chat.askQuietly(message));
    this.builder = new BuilderStore(chat.sessionId, generation);
  }

  take(frame: VundFrame): boolean {
    const parallel = readParallelFrame(frame);
    if (parallel) {
      this.builder.take(parallel);
      return true;
    }
    const goal = readGoalFrame(frame);
    if (!goal) return false;
    this.goal.take(goal);
    // A batch result the goal still waits for is brought back from the
    // native side's receipt (after a restart of the agent or a reload).
    if (goal.kind === "goal") this.builder.follow(awaitedBatch(goal.state.status === "idle" ? null : goal.state));
    return true;
  }

  // Its goal extension reports by itself now, if it was loaded.
  agentReady(): void {
    this.goal.expectReport();
  }

  inUse(): boolean {
    return this.builder.running.peek() || formTyped(this.goal.form.peek());
  }
}

export function chatGoal(chat: ChatSession): ChatGoal {
  if (chat.parts instanceof ChatGoal) return chat.parts;
  throw new Error("A chat was made before the window provided its goal.");
}
