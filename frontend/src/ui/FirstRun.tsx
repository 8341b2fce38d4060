// What the chat shows when no agent was found: one card that says so and
// leads somewhere (the agent's installer, or Settings → Agente to give its
// path), with the places probed folded under "Detalhes". A prompt sent
// meanwhile stays in the prompt box and the card says why, once. Once the
// agent is found the card follows it: found, starting, then ready, with the
// kept prompt one click away.
import { firstRunState, type FirstRunState } from "../agent/probe";
import { openSettings } from "../state/app";
import type { ChatSession } from "../state/chat";
import { foundAgent } from "../state/found_agent";
import { openManager } from "../state/manager";

function Missing({ chat, probes }: { chat: ChatSession; probes: string[] }) {
  return (
    <section class="first-run" aria-labelledby="first-run-title" data-testid="first-run" data-state="missing">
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
      {probes.length > 0 && (
        <details class="first-run-details">
          <summary>Detalhes</summary>
          <p class="small">Lugares procurados:</p>
          <ul class="candidates" data-testid="first-run-probes">
            {probes.map((p, i) => (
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

// The agent is there: starting it, or ready with the kept prompt.
function Found({ chat, state }: { chat: ChatSession; state: Exclude<FirstRunState, { kind: "missing" }> }) {
  return (
    <section class="first-run found" aria-labelledby="first-run-title" role="status" data-testid="first-run" data-state={state.kind}>
      <h3 id="first-run-title">{state.kind === "ready" ? "O agente Vund está pronto" : "O agente Vund foi encontrado"}</h3>
      {state.kind === "found" && (
        <p>
          <code>{state.agent.binary}</code> versão <code>{state.agent.version}</code>.
        </p>
      )}
      {state.kind === "starting" && <p>Iniciando o agente desta sessão…</p>}
      {state.kind === "ready" && <p data-testid="first-run-kept">Sua mensagem continua na caixa de texto e pode ser enviada agora.</p>}
      <div class="row">
        {state.kind === "found" && (
          <button class="button primary" onClick={() => void chat.startAgent()} data-testid="first-run-start">
            Iniciar o agente
          </button>
        )}
        {state.kind === "ready" && (
          <button class="button primary" onClick={() => chat.sendDraft()} data-testid="first-run-send">
            Enviar a mensagem
          </button>
        )}
      </div>
    </section>
  );
}

// What the card shows for a chat now, or null.
export function firstRunOf(chat: ChatSession): FirstRunState | null {
  return firstRunState({
    startError: chat.startError.value,
    chip: chat.chip.value.kind,
    agentRunning: chat.generation !== null,
    promptKept: chat.sendRefused.value && chat.draft.value.trim() !== "",
    found: foundAgent.value,
  });
}

export function FirstRunCard({ chat }: { chat: ChatSession }) {
  const state = firstRunOf(chat);
  if (!state) return null;
  return state.kind === "missing" ? <Missing chat={chat} probes={state.probes} /> : <Found chat={chat} state={state} />;
}
