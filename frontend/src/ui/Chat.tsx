// The open chat: its header with the agent's status chip and model picker,
// the conversation, and the prompt box (Ctrl+Enter sends). Files dropped on
// the window are attached through the dropped-file reader.
import { signal, useSignal } from "@preact/signals";
import type { RefObject } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { errorText } from "../client/api";
import { attempt, findSession, selectedSessionId, sidePanel, togglePanel } from "../state/app";
import { modelList } from "../agent/models";
import { ANSWER_WAIT_MS, CHIP_TEXT, CONVERSATION_CHANGED, chatFor, type Chip, type ChatSession } from "../state/chat";
import { agentBinary, chosenModel, narrow, sidebarShown } from "../state/layout";
import type { ProjectRecord, SessionRecord } from "../client/catalog_types";
import type { GitContext } from "../client/git_types";
import { chipOverride } from "../chat/attention";
import { chatGoal } from "../goal/chat_goal";
import { readGitContext } from "../git/store";
import { projectChanges, terminalPanel } from "../state/workspace";
import { terminals } from "../terminal/terminals";
import { AgentPrompt } from "./AgentPrompt";
import { copyFromCodeBlock } from "./clipboard";
import { Conversation } from "./Conversation";
import { confirmDialog, infoDialog } from "../widgets/dialogs";
import { FirstRunCard, firstRunOf } from "./FirstRun";
import { EmptySessionHint, FirstScreenHint } from "./Hints";
import { BuilderBatches } from "./BuilderBatches";
import { GoalBar, GoalPanel, type GoalAgent } from "./GoalPanel";
import { loadFormatter } from "./formatter";
import { Menu, type MenuAction } from "../widgets/Menu";
import { anyModal } from "../widgets/modal";
import { newTerminal } from "./Terminals";
import { useFold } from "../widgets/useFold";
import { useWidth } from "../widgets/useWidth";
import { countText } from "../text/format";

function ModelPicker({ chat }: { chat: ChatSession }) {
  const list = useSignal<{ id: string; name: string; provider: string }[]>([]);
  const failed = useSignal<string | null>(null);
  const ready = chat.chip.value.kind === "ready";
  // Asked again when the agent binary changes or an agent gets ready (the
  // binary may have been fixed meanwhile); a list clears the old failure.
  useEffect(() => {
    let current = true;
    modelList(agentBinary.value).then(
      (l) => current && ((list.value = l), (failed.value = null)),
      (e) => current && (failed.value = errorText(e)),
    );
    return () => void (current = false);
  }, [agentBinary.value, ready]);
  const chosen = chosenModel.value;
  const value = chosen ? `${chosen.provider}\u0000${chosen.id}` : "";
  return (
    <select
      class="field model"
      value={value}
      title={failed.value ?? "Modelo"}
      aria-label="Modelo"
      data-testid="model-picker"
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
  const attachments = chat.attachments;
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    let stop: (() => void) | null = null;
    void chat.takeDroppedFiles().then((s) => (stop = s));
    return () => stop?.();
  }, [chat]);
  // The prompt box takes the focus when its chat opens, unless the agent is
  // asking something there.
  useEffect(() => void (chat.prompts.value.length === 0 && area.current?.focus()), [chat]);
  const send = () => chat.sendDraft();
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
  summarizing.value = true;
  const text = await chat.summary();
  if (text !== undefined) {
    await attempt(async () => {
      const { renderMarkdown } = await loadFormatter();
      await infoDialog("Resumo da conversa", <div class="markdown summary" data-testid="summary" onClick={copyFromCodeBlock} dangerouslySetInnerHTML={{ __html: renderMarkdown(text) }} />);
    });
  }
  summarizing.value = false;
}

// The branch and the count of changed files beside the project's folder.
function GitSummary({ root }: { root: string }) {
  const context = useSignal<GitContext | null>(null);
  useEffect(() => {
    let current = true;
    void readGitContext(root).then((c) => current && (context.value = c));
    return () => void (current = false);
  }, [root, projectChanges.value]);
  const c = context.value;
  if (!c) return null;
  return (
    <span data-testid="git-summary" title={c.repoRoot}>
      {" · "}
      {c.branch}
      {c.isWorktree ? " (worktree)" : ""}
      {c.changedFiles !== null ? ` · ${countText(c.changedFiles, "alteração", "alterações")}` : ""}
    </span>
  );
}

// The agent's status, unless something under way says more (a question
// waiting, a turn or a Builder batch running).
function chipText(chat: ChatSession, chip: Chip, running: boolean): [string, string] {
  const activity = { chip: chip.kind, running, waiting: chat.prompts.value.length, batchRunning: chatGoal(chat).builder.running.value };
  return chipOverride(activity) ?? [chip.kind, CHIP_TEXT[chip.kind]];
}

// The actions of the header that fold into its menu when the chat is narrow.
function headerActions(chat: ChatSession): [string, () => void, string, boolean, boolean][] {
  const log = chat.stderr.value.length;
  const { goal } = chatGoal(chat);
  const toggleGoal = () => {
    goal.shown.value = !goal.shown.value;
    if (goal.shown.value) goal.refresh();
  };
  return [
    ["Objetivo", toggleGoal, "open-goal", goal.shown.value, false],
    [summarizing.value ? "Resumindo…" : "Resumir", () => void summarize(chat), "summarize", false, summarizing.value || chat.empty.value],
    ["Projeto", () => togglePanel("files"), "open-files", sidePanel.value === "files", false],
    ["Terminal", () => (terminals.value.length === 0 && !terminalPanel.value ? void newTerminal() : (terminalPanel.value = !terminalPanel.value)), "open-terminal", terminalPanel.value, false],
    ["Checkpoints", () => togglePanel("checkpoints"), "open-checkpoints", sidePanel.value === "checkpoints", false],
    [log ? `Log (${log})` : "Log", () => togglePanel("log"), "open-log", sidePanel.value === "log", false],
  ];
}

function MainAction({ chat, chip, running }: { chat: ChatSession; chip: Chip; running: boolean }) {
  if (chip.kind === "starting") {
    return (
      <button class="button" onClick={() => void chat.cancelStart()} data-testid="cancel-start">
        Cancelar abertura
      </button>
    );
  }
  if (running) {
    return (
      <button class="button danger" onClick={() => void chat.stop()} title="Encerra o agente deste chat e já inicia outro para a próxima mensagem" data-testid="stop">
        Parar
      </button>
    );
  }
  if (chat.generation === null && chip.kind !== "loading") {
    return (
      <button class="button" onClick={() => void attempt(() => chat.startAgent())} data-testid="reconnect">
        Iniciar agente
      </button>
    );
  }
  return null;
}

// One row at any width: the title shortens, the actions fold into a menu.
function ChatHeader({ chat, found, main }: { chat: ChatSession; found: { project: ProjectRecord; session: SessionRecord }; main: RefObject<HTMLElement> }) {
  const header = useRef<HTMLElement>(null);
  // Followed here rather than by the chat, so that a change of width (the
  // side panel opened) draws the header again, not the whole conversation.
  const width = useWidth(main);
  // Only what the header shows of the conversation: a streaming answer
  // changes neither.
  const running = chat.running.value;
  const chip = chat.chip.value;
  const [kind, text] = chipText(chat, chip, running);
  const actions = headerActions(chat);
  const folded = useFold(header, main, width);
  return (
    <header class="chat-head" ref={header} data-folded={folded ? "1" : undefined}>
      {narrow.value && (
        <button class="icon-button" aria-label="Mostrar a barra lateral" title="Projetos e sessões" onClick={() => (sidebarShown.value = true)} data-testid="show-sidebar">
          ☰
        </button>
      )}
      <div class="grow title-block">
        <strong data-testid="chat-title" class="path">
          {found.session.title}
        </strong>
        <span class="muted small path">
          {found.project.name} · {found.project.folderPath}
          <GitSummary root={found.project.folderPath} />
        </span>
      </div>
      <span class={`status-chip ${kind}`} title={chip.message ?? ""} data-testid="status-chip" data-status={chip.kind} data-running={running ? "1" : undefined} data-attention={kind !== chip.kind ? kind : undefined}>
        {text}
      </span>
      <ModelPicker chat={chat} />
      <MainAction chat={chat} chip={chip} running={running} />
      {folded ? (
        <Menu label="Mais ações" items={actions.filter((a) => !a[4]).map(([t, run, id]): MenuAction => [t, run, id])} testId="chat-menu" />
      ) : (
        actions.map(([t, run, id, active, disabled]) => (
          <button key={id} class={active ? "button active" : "button"} disabled={disabled} onClick={run} data-testid={id}>
            {t}
          </button>
        ))
      )}
    </header>
  );
}

// The status's message, unless the conversation already ends with it.
function StatusBanner({ chat }: { chat: ChatSession }) {
  const chip = chat.chip.value;
  const items = chat.view.value.items;
  const last = items[items.length - 1];
  if (!chip.message || !(chip.kind === "error" || chip.kind === "exited" || chip.kind === "superseded")) return null;
  if (last?.kind === "notice" && last.text === chip.message) return null;
  return (
    <p class="banner" role="status" data-testid="status-banner">
      {chip.message}
    </p>
  );
}

// A prompt that the agent has not answered with a single word in time: the
// chip still says it is answering, so the chat says what is known.
function Unanswered({ chat }: { chat: ChatSession }) {
  if (!chat.unanswered.value || !chat.running.value) return null;
  return (
    <div class="banner row" role="status" data-testid="agent-unanswered">
      <span class="grow">O agente ainda não respondeu nada ({ANSWER_WAIT_MS / 1000} s desde o envio). Ele pode estar travado; Parar encerra este agente e já inicia outro.</span>
      <button class="button danger" onClick={() => void chat.stop()} data-testid="unanswered-stop">
        Parar
      </button>
    </div>
  );
}

// Asked before this window's conversation replaces the one stored since.
const askReplace = (): Promise<boolean> =>
  confirmDialog("A conversa mudou", "Esta conversa foi salva em outra janela depois de aberta aqui. Salvar substitui essa versão pela desta janela.", "Substituir");

// Asked before the stored conversation replaces this window's.
const askDiscard = (): Promise<boolean> => confirmDialog("Abrir a versão salva", "As mensagens desta janela que não foram salvas serão descartadas.", "Abrir");

// A save refused because another window saved the session since this one
// read it: the messages stay in the chat until the user picks a version
// (the stored one is not opened over a turn that runs).
function ConversationChanged({ chat }: { chat: ChatSession }) {
  if (!chat.conflict.value) return null;
  return (
    <div class="banner row" role="status" data-testid="conversation-changed">
      <span class="grow">{CONVERSATION_CHANGED}</span>
      <button class="button" disabled={chat.running.value} onClick={() => void chat.openStored(askDiscard)} data-testid="conversation-open-stored">
        Abrir a versão salva
      </button>
      <button class="button danger" onClick={() => void chat.replaceStored(askReplace)} data-testid="conversation-replace">
        Substituir
      </button>
    </div>
  );
}

// The chat's agent for the goal panel: a goal extension that never answered
// is loaded again by a new agent.
function goalAgent(chat: ChatSession): GoalAgent {
  return {
    ready: () => chat.chip.value.kind === "ready",
    start: () => void attempt(() => chat.startAgent()),
    restart: () => void chat.stop(),
  };
}

export function Chat() {
  const main = useRef<HTMLElement>(null);
  const id = selectedSessionId.value;
  const found = findSession(id);
  const chat = id && found ? chatFor(id) : null;
  // The chat drawn last: its questions came while it was on screen.
  const shown = useRef<ChatSession | null>(null);
  const opened = shown.current !== chat;
  useEffect(() => void (shown.current = chat));
  return (
    <main
      ref={main}
      class={chat ? "chat" : "chat empty-chat"}
      data-testid={chat ? "chat" : undefined}
      onKeyDown={(e) => {
        // Esc closes what is open in the chat (the goal's panel); it never
        // stops the agent, whose only stop ends its process.
        const goal = chat && chatGoal(chat).goal;
        if (goal && e.key === "Escape" && !e.defaultPrevented && goal.shown.value && !anyModal.value) {
          e.preventDefault();
          goal.shown.value = false;
        }
      }}
    >
      {chat && found ? (
        <>
          <ChatHeader chat={chat} found={found} main={main} />
          <StatusBanner chat={chat} />
          <Unanswered chat={chat} />
          <ConversationChanged chat={chat} />
          <GoalBar store={chatGoal(chat).goal} />
          <GoalPanel store={chatGoal(chat).goal} agent={goalAgent(chat)} />
          <BuilderBatches store={chatGoal(chat).builder} />
          <FirstRunCard chat={chat} />
          <FirstScreenHint />
          {chat.empty.value && !firstRunOf(chat) && !chatGoal(chat).goal.shown.value && <EmptySessionHint folder={found.project.folderPath} />}
          <Conversation key={chat.sessionId} chat={chat} onFork={chat.forkAndOpen} />
          {chat.prompts.value.map((p) => (
            <AgentPrompt key={p.id} chat={chat} prompt={p} opened={opened} />
          ))}
          <Composer chat={chat} />
        </>
      ) : (
        <>
          {narrow.value && (
            <button class="button" onClick={() => (sidebarShown.value = true)} data-testid="show-sidebar">
              Projetos e sessões
            </button>
          )}
          <p class="muted">Escolha uma sessão na barra lateral ou crie um projeto.</p>
        </>
      )}
    </main>
  );
}
