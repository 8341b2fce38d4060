// What the chat shows when no agent was found: one card that says so and
// leads somewhere (the agent's installer, or Settings → Agente to give its
// path), with the places probed folded under "Detalhes". A prompt sent
// meanwhile stays in the prompt box and the card says why, once.
import { agentNotFound } from "../agent/probe";
import { openSettings } from "../state/app";
import type { ChatSession } from "../state/chat";
import { openManager } from "../state/manager";

export function FirstRunCard({ chat }: { chat: ChatSession }) {
  const missing = agentNotFound(chat.startError.value);
  if (!missing || chat.generation !== null || chat.chip.value.kind === "starting") return null;
  return (
    <section class="first-run" aria-labelledby="first-run-title" data-testid="first-run">
      <h3 id="first-run-title">O agente Vund não foi encontrado</h3>
      <p>Para conversar, instale o Vund ou informe onde ele está neste computador.</p>
      {chat.sendRefused.value && (
        <p class="first-run-refused" role="status" data-testid="first-run-refused">
          Sua mensagem não foi enviada: sem o agente não há quem responda. Ela continua na caixa de texto.
        </p>
      )}
      <div class="row">
        <button class="button primary" onClick={() => openManager("agent")} data-testid="first-run-install">
          Instalar o Vund
        </button>
        <button class="button" onClick={() => openSettings("agent")} data-testid="first-run-path">
          Informar o caminho
        </button>
      </div>
      {missing.probes.length > 0 && (
        <details class="first-run-details">
          <summary>Detalhes</summary>
          <p class="small">Lugares procurados:</p>
          <ul class="candidates" data-testid="first-run-probes">
            {missing.probes.map((p, i) => (
              <li key={i}>
                <code>{p}</code>
              </li>
            ))}
          </ul>
        </details>
      )}
    </section>
  );
}
