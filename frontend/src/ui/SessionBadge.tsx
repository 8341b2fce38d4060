// A session's row says what its open chat needs: a question waiting for the
// user, a turn or a Builder batch running, or its agent gone.
import { ATTENTION_TEXT, attentionOf } from "../chat/attention";
import { selectedSessionId } from "../state/app";
import { existingChat } from "../state/chat";

export function SessionBadge({ sessionId }: { sessionId: string }) {
  // A chat is made when its session is opened, which selects it.
  void selectedSessionId.value;
  const chat = existingChat(sessionId);
  if (!chat) return null;
  const attention = attentionOf({
    chip: chat.chip.value.kind,
    running: chat.running.value,
    waiting: chat.prompts.value.length,
    batchRunning: chat.builder.running.value,
  });
  if (!attention) return null;
  return (
    <span class={`session-badge ${attention}`} data-testid="session-badge" data-state={attention}>
      {ATTENTION_TEXT[attention]}
    </span>
  );
}
