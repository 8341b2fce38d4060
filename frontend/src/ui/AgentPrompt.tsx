// A question the agent's extensions ask (an approval from the permission
// policy, for one): its title and options as buttons, the least destructive
// one focused, arrows moving between them, Enter picking, Esc refusing.
// It belongs to its chat and blocks nothing else: other sessions go on.
// It takes the focus only when the user is not typing somewhere: a question
// that arrives mid-sentence announces itself (an alert dialog) and says the
// key that reaches it, so that no typed space or Enter answers it.
import { useEffect, useRef } from "preact/hooks";
import type { UiPrompt } from "../chat/extension_ui";
import type { ChatSession } from "../state/chat";
import { anyModal } from "../widgets/modal";
import { QUESTION_KEY } from "../keys/shortcuts";
import { typingIn } from "../keys/typing";

// `opened`: shown because the user just opened its chat (to answer it, as
// like as not), not because it arrived while the chat was on screen.
export function AgentPrompt({ chat, prompt, opened }: { chat: ChatSession; prompt: UiPrompt; opened: boolean }) {
  const group = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!anyModal.value && (opened || !typingIn(document.activeElement))) group.current?.querySelectorAll<HTMLButtonElement>("button")[prompt.safe]?.focus();
  }, [prompt]);
  const onKey = (e: KeyboardEvent) => {
    const buttons = [...(group.current?.querySelectorAll<HTMLButtonElement>("button") ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const step = e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 0;
    if (step && buttons.length) {
      e.preventDefault();
      buttons[(at + step + buttons.length) % buttons.length].focus();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      chat.answer(prompt, null);
    }
  };
  return (
    <section class="agent-prompt" role="alertdialog" aria-labelledby={`prompt-${prompt.id}`} onKeyDown={onKey} data-testid="agent-prompt">
      <p class="agent-prompt-title" id={`prompt-${prompt.id}`}>
        {prompt.title || "O agente pergunta"}
      </p>
      {prompt.message && <p class="small">{prompt.message}</p>}
      <div class="row wrap" role="group" ref={group}>
        {prompt.options.map((option, i) => (
          <button key={option} class={i === prompt.safe ? "button safe" : "button"} onClick={() => chat.answer(prompt, i)} data-testid="agent-prompt-option">
            {option}
          </button>
        ))}
      </div>
      <p class="muted small" data-testid="agent-prompt-keys">
        {QUESTION_KEY} leva à pergunta; setas escolhem, Enter confirma, Esc recusa.
      </p>
    </section>
  );
}
