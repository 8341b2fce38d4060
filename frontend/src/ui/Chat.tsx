// The open chat: its header with the agent's status chip and model picker,
// the conversation, and the prompt box (Ctrl+Enter sends). Files dropped on
// the window are attached through the dropped-file reader.
import { signal, useSignal } from "@preact/signals";
import { useEffect, useRef } from "preact/hooks";
import { api, errorText, events } from "../client/api";
import { attempt, findSession, notify, selectedSessionId, sidePanel, togglePanel } from "../state/app";
import { modelList } from "./models";
import { CHIP_TEXT, chatFor, type Attachment, type ChatSession } from "../state/chat";
import { agentBinary, chosenModel } from "../state/layout";
import type { GitContext } from "../client/types";
import { transcript } from "../chat/transcript";
import { projectChanges, terminalPanel } from "../state/workspace";
import { terminals } from "../terminal/terminals";
import { Conversation } from "./Conversation";
import { infoDialog } from "./dialogs";
import { renderMarkdown } from "./markdown";
import { newTerminal } from "./Terminals";

function ModelPicker({ chat }: { chat: ChatSession }) {
  const list = useSignal<{ id: string; name: string; provider: string }[]>([]);
  const failed = useSignal<string | null>(null);
  useEffect(() => {
    modelList(agentBinary.value).then((l) => (list.value = l)).catch((e) => (failed.value = errorText(e)));
  }, [agentBinary.value]);
  const chosen = chosenModel.value;
  const value = chosen ? `${chosen.provider}\u0000${chosen.id}` : "";
  return (
    <select
      class="field model"
      value={value}
      title={failed.value ?? "Modelo"}
      aria-label="Modelo"
      onChange={(e) => {
        const [provider, id] = e.currentTarget.value.split("\u0000");
        if (id) void chat.setModel(provider, id);
      }}
    >
      <option value="">{failed.value ? "Modelos indisponíveis" : "Modelo padrão"}</option>
      {list.value.map((m) => (
        <option key={`${m.provider}/${m.id}`} value={`${m.provider}\u0000${m.id}`}>
          {m.name}
          {m.provider ? ` (${m.provider})` : ""}
        </option>
      ))}
    </select>
  );
}

function Composer({ chat }: { chat: ChatSession }) {
  const text = chat.draft;
  const attachments = useSignal<Attachment[]>([]);
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    let stop: (() => void) | null = null;
    void events
      .on("tarvo://drag-drop", async (drop) => {
        for (const path of drop.paths) {
          try {
            const file = await api.readDroppedFile(path);
            attachments.value = [...attachments.value, file];
          } catch (error) {
            notify("error", errorText(error));
          }
        }
      })
      .then((s) => (stop = s));
    return () => stop?.();
  }, [chat]);
  useEffect(() => area.current?.focus(), [chat]);
  const send = () => {
    const prompt = text.value;
    const files = attachments.value;
    if (!prompt.trim() && files.length === 0) return;
    text.value = "";
    attachments.value = [];
    void chat.send(prompt, files);
  };
  return (
    <div class="composer">
      {attachments.value.length > 0 && (
        <div class="attachments">
          {attachments.value.map((a, i) => (
            <span class="chip" key={i}>
              {a.name} ({Math.ceil(a.size / 1024)} KiB)
              <button class="icon-button" aria-label="Remover anexo" onClick={() => (attachments.value = attachments.value.filter((_, j) => j !== i))}>
                ×
              </button>
            </span>
          ))}
        </div>
      )}
      <textarea
        ref={area}
        class="field prompt"
        id="prompt"
        placeholder="Escreva para o agente. Ctrl+Enter envia; solte arquivos na janela para anexá-los."
        value={text.value}
        onInput={(e) => (text.value = e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            send();
          }
        }}
        data-testid="prompt"
      />
      <button class="button primary" onClick={send} data-testid="send">
        Enviar
      </button>
    </div>
  );
}

const summarizing = signal(false);

// Asks the agent for a summary of the conversation and shows it; the
// native side's refusals are shown as they come.
async function summarize(chat: ChatSession): Promise<void> {
  const found = findSession(chat.sessionId);
  if (!found) return;
  summarizing.value = true;
  try {
    const chosen = chosenModel.value;
    const model = chosen ? `${chosen.provider}/${chosen.id}` : await modelList(agentBinary.value).then((l) => (l[0] ? `${l[0].provider}/${l[0].id}` : ""));
    const text = await api.summarize({ cwd: found.project.folderPath, binary: agentBinary.value || null, model, prompt: transcript(chat.view.value.messages), purpose: "summary" });
    await infoDialog("Resumo da conversa", <div class="markdown summary" data-testid="summary" dangerouslySetInnerHTML={{ __html: renderMarkdown(text) }} />);
  } catch (error) {
    notify("error", errorText(error));
  } finally {
    summarizing.value = false;
  }
}

// The branch and the count of changed files beside the project's folder.
function GitSummary({ root }: { root: string }) {
  const context = useSignal<GitContext | null>(null);
  useEffect(() => {
    let current = true;
    api.gitContext(root).then(
      (c) => current && (context.value = c),
      () => current && (context.value = null),
    );
    return () => void (current = false);
  }, [root, projectChanges.value]);
  const c = context.value;
  if (!c) return null;
  return (
    <span data-testid="git-summary" title={c.repoRoot}>
      {" · "}
      {c.branch}
      {c.isWorktree ? " (worktree)" : ""}
      {c.changedFiles !== null ? ` · ${c.changedFiles} alteração(ões)` : ""}
    </span>
  );
}

export function Chat() {
  const id = selectedSessionId.value;
  const found = findSession(id);
  if (!id || !found) {
    return (
      <main class="chat empty-chat">
        <p class="muted">Escolha uma sessão na barra lateral ou crie um projeto.</p>
      </main>
    );
  }
  const chat = chatFor(id);
  const view = chat.view.value;
  const chip = chat.chip.value;
  return (
    <main class="chat" data-testid="chat">
      <header class="chat-head">
        <div class="grow title-block">
          <strong data-testid="chat-title">{found.session.title}</strong>
          <span class="muted small path">
            {found.project.name} · {found.project.folderPath}
            <GitSummary root={found.project.folderPath} />
          </span>
        </div>
        <span class={`status-chip ${chip.kind}`} title={chip.message ?? ""} data-testid="status-chip" data-status={chip.kind}>
          {CHIP_TEXT[chip.kind]}
        </span>
        <ModelPicker chat={chat} />
        {chip.kind === "starting" && (
          <button class="button" onClick={() => void chat.cancelStart()} data-testid="cancel-start">
            Cancelar abertura
          </button>
        )}
        {view.running && (
          <button class="button danger" onClick={() => void chat.stop()} data-testid="stop">
            Parar
          </button>
        )}
        {chat.generation === null && chip.kind !== "starting" && chip.kind !== "loading" && (
          <button class="button" onClick={() => void attempt(() => chat.startAgent())} data-testid="reconnect">
            Iniciar agente
          </button>
        )}
        <button class="button" disabled={summarizing.value || view.messages.length === 0} onClick={() => void summarize(chat)} title="Pede ao agente um resumo desta conversa" data-testid="summarize">
          {summarizing.value ? "Resumindo…" : "Resumir"}
        </button>
        <button class={sidePanel.value === "files" ? "button active" : "button"} onClick={() => togglePanel("files")} data-testid="open-files">
          Projeto
        </button>
        <button
          class={terminalPanel.value ? "button active" : "button"}
          onClick={() => (terminals.value.length === 0 && !terminalPanel.value ? void newTerminal() : (terminalPanel.value = !terminalPanel.value))}
          data-testid="open-terminal"
        >
          Terminal
        </button>
        <button class={sidePanel.value === "checkpoints" ? "button active" : "button"} onClick={() => togglePanel("checkpoints")} data-testid="open-checkpoints">
          Checkpoints
        </button>
        <button class={sidePanel.value === "log" ? "button active" : "button"} onClick={() => togglePanel("log")} data-testid="open-log">
          Log{chat.stderr.value.length ? ` (${chat.stderr.value.length})` : ""}
        </button>
      </header>
      {chip.message && (chip.kind === "error" || chip.kind === "exited" || chip.kind === "superseded") && (
        <p class="banner" role="status">{chip.message}</p>
      )}
      <Conversation chat={chat} items={view.items} onFork={chat.forkAndOpen} />
      <Composer chat={chat} />
    </main>
  );
}
