// The agent found after a first run without one (Settings' test of a path,
// an install): the open chat whose start found none starts again at once,
// and every first-run card learns which agent was found.
import { agentNotFound, type FoundAgent } from "../agent/probe";
import { selectedSessionId } from "./app";
import { existingChat } from "./chat";
import { foundAgent } from "./found_agent";

export function agentProbed(found: FoundAgent | null): void {
  foundAgent.value = found;
  const id = selectedSessionId.value;
  const chat = found && id ? existingChat(id) : null;
  if (chat && chat.generation === null && chat.chip.value.kind !== "starting" && agentNotFound(chat.startError.value)) void chat.startAgent();
}
