// One open chat: its conversation view, its agent process (by runtime
// generation) and the turn in progress. The agent's events reach the chat
// whose generation they carry; events of a generation not yet answered by
// start_vund_session wait until it is.
import { computed, signal } from "@preact/signals";
import { api, errorText, events, frameNotSent } from "../client/api";
import type { VundFrame, VundStatus } from "../client/agent_types";
import { errorPrefixes, hasErrorCode } from "../client/error_codes";
import type { SaveBasis, StoredMessage } from "../client/catalog_types";
import { emptyView, endTurn, fromMessages, joinedView, reduceOwnedFrames, userMessage, withDecision, withNotice, withoutUserPrompt, withUserPrompt, type ChatView } from "../chat/reducer";
import { decisionLine, readUiFrame, uiAnswer, uiRefusal, type UiFrame, type UiPrompt } from "../chat/extension_ui";
import { agentTitle, DEFAULT_SESSION_TITLE, takesAgentTitle, titleFromPrompt } from "../chat/titles";
import { transcript } from "../chat/transcript";
import { quietExpecting, quietIdle, quietTake, quietUserSent, type QuietState } from "../chat/quiet";
import { modelList } from "../agent/models";
import { agentNotFound } from "../agent/probe";
import { OlderHistory } from "../history/older";
import { newFollowState } from "../chat/follow";
import { projectChanged } from "./workspace";
import { agentBinary, chosenModel, sidebarShown } from "./layout";
import { announceApproval, settleApproval } from "./approvals";
import { foundAgent } from "./found_agent";
import { attempt, findSession, holdSessions, newId, notify, refreshCatalog, refreshProjects, remember, selectedSessionId as selectedSessionIdSignal } from "./app";
import { saveOverAsked } from "./saves";

export type ChipKind = "idle" | "loading" | "starting" | "ready" | "exited" | "error" | "superseded";

export interface Chip {
  kind: ChipKind;
  message: string | null;
}

export const CHIP_TEXT: Record<ChipKind | "running", string> = {
  running: "Respondendo…",
  idle: "Sem agente",
  loading: "Carregando",
  starting: "Iniciando",
  ready: "Pronto",
  exited: "Encerrado",
  error: "Erro",
  superseded: "Parado",
};

// How long a sent prompt may go without a word from the agent before the
// chat says so (with the way to stop it).
export const ANSWER_WAIT_MS = 20_000;

// What the conversation says when the user stops a turn: the stop's own
// words (the native side's, with its status) and the next agent on its way.
// A turn whose agent was stopped as its session was deleted.
const ENDED = "Sessão encerrada pelo usuário.";
export const STOPPED = "Sessão encerrada pelo usuário. Um novo agente já está sendo iniciado para a próxima mensagem.";

// What the chat says, once, when a save was refused because another window
// saved the session since this one read it.
export const CONVERSATION_CHANGED =
  "Esta conversa foi salva em outra janela depois de aberta aqui. As mensagens desta janela não foram salvas e continuam aqui: abra a versão salva ou substitua-a pela desta janela.";

// Above a prompt that was not sent and could not go back to the prompt box
// (something else was typed there meanwhile).
export const NOT_SENT_KEPT = "Esta mensagem não foi enviada e a caixa de texto já tinha outro texto; copie-a daqui se quiser enviá-la:";

export interface Attachment {
  name: string;
  mimeType: string;
  data: string;
  size: number;
}

// The window benchmark (bench/window_bench.mjs) puts this in place to time
// frames from the agent to the paint that shows them; with `render` false
// the frames are only timed (the floor).
declare global {
  interface Window {
    __TARVO_BENCH__?: {
      render: boolean;
      measure(frames: VundFrame[]): void;
      reduced?(ms: number, frames: number, items: number): void;
      // The reducer itself, which the benchmark replays the stream's frames
      // through (the page's clock counts whole milliseconds, too coarse to
      // time one call).
      reduce?: typeof reduceOwnedFrames;
      // Rows that join a conversation's drawn list (the row of a frame reaches the screen).
      rowsDrawn?(rows: unknown[]): void;
      dropTerminalOutput?: boolean;
      terminalWritten?(id: string, text: string): void;
    };
  }
}

// A chat's parts besides its conversation (its goal, the Builder batches the
// goal asks for): they live in folders above this one, so the window
// provides the way to make them at its start (provideChatParts).
export interface ChatParts {
  // Takes the agent's frame when it is theirs (true); the others go to the
  // conversation.
  take(frame: VundFrame): boolean;
  // The chat's agent is ready.
  agentReady(): void;
  // Something of theirs still runs, or holds what the user typed.
  inUse(): boolean;
}

const NO_PARTS: ChatParts = { take: () => false, agentReady: () => {}, inUse: () => false };
let makeParts: (chat: ChatSession) => ChatParts = () => NO_PARTS;

export function provideChatParts(make: (chat: ChatSession) => ChatParts): void {
  makeParts = make;
}

const sessions = new Map<string, ChatSession>();
const byGeneration = new Map<number, ChatSession>();
// Events of generations that no chat has claimed yet (start still answering).
const waiting = new Map<number, { status: VundStatus[]; frames: VundFrame[]; stderr: string[] }>();
const WAITING_LIMIT = 2000;
// The agent's frames applied per animation frame: in slices, until this
// much time is spent (the render they cause comes on top).
const FLUSH_SLICE = 2000;
const FLUSH_BUDGET_MS = 10;

function waitingFor(generation: number) {
  let entry = waiting.get(generation);
  if (!entry) {
    entry = { status: [], frames: [], stderr: [] };
    waiting.set(generation, entry);
    // Only the newest few generations are kept waiting.
    if (waiting.size > 16) waiting.delete(waiting.keys().next().value as number);
  }
  return entry;
}

// Of a longer conversation these last messages are read and drawn first:
// more than a tall window's screenful (the read costs by the message).
export const FIRST_MESSAGES = 50;

// After the next paint (or soon, in a window that does not paint now).
function painted(): Promise<void> {
  return new Promise((resolve) => {
    const late = setTimeout(resolve, 100);
    if (typeof requestAnimationFrame !== "function") return;
    requestAnimationFrame(() => {
      clearTimeout(late);
      setTimeout(resolve, 0);
    });
  });
}

export class ChatSession {
  readonly sessionId: string;
  readonly view = signal<ChatView>(emptyView);
  // What the chat's header shows of the view: these change at a turn's
  // start and end, not with every frame.
  readonly running = computed(() => this.view.value.running);
  readonly empty = computed(() => this.view.value.messages.length === 0);
  readonly chip = signal<Chip>({ kind: "idle", message: null });
  readonly stderr = signal<string[]>([]);
  readonly startError = signal<string | null>(null);
  // The prompt box's text (templates are inserted into it) and the files
  // attached to it.
  readonly draft = signal("");
  readonly attachments = signal<Attachment[]>([]);
  // The agent's extension prompts waiting for the user's pick, oldest first.
  readonly prompts = signal<UiPrompt[]>([]);
  readonly parts: ChatParts;
  // A prompt was sent while no agent could be found (said once, in the card).
  readonly sendRefused = signal(false);
  // While the earlier part of a long conversation is still being read (see
  // load): answers the number of its messages.
  private rest: Promise<number> | null = null;
  // While the stored conversation's first part is being read (see load):
  // settles once it is in the view, or its read failed.
  private firstPart: Promise<void> | null = null;
  // The conversation's scroll state, kept while the chat is not on screen.
  readonly follow = newFollowState();
  // The title this chat gave the session from its first prompt.
  private titleFromPrompt: string | null = null;
  // This chat's renames of its session, one after another: one that takes
  // back the title of an unsent prompt never lands after a later prompt's.
  private titling: Promise<void> = Promise.resolve();
  // The agent's own record of what came before the stored conversation.
  readonly older = new OlderHistory(
    () => this.readyGeneration(),
    () => this.view.value.messages,
  );
  generation: number | null = null;
  requestId: string | null = null;
  private queue: VundFrame[] = [];
  private flushScheduled = false;
  private readyWaiters: ((ok: boolean) => void)[] = [];
  private loaded = false;
  private saving: Promise<void> = Promise.resolve();
  // The stored conversation as last read or saved here, its length and its
  // revision (null before it is read): a save names it, so that one over
  // what another window stored meanwhile is refused.
  private stored: SaveBasis | null = null;
  // A save was refused so: later saves wait, the messages staying in the
  // view, until the user opens the stored version or saves over it.
  readonly conflict = signal(false);
  // The generation that the user's stop is ending.
  private stopping: number | null = null;
  // The window's own prompts, kept out of the conversation.
  private quiet: QuietState = quietIdle;
  // A sent prompt that the agent has not answered with a single frame yet.
  readonly unanswered = signal(false);
  private answerWatch: ReturnType<typeof setTimeout> | null = null;

  constructor(sessionId: string) {
    this.sessionId = sessionId;
    this.parts = makeParts(this);
  }

  // The agent's generation while it is ready for frames, else null.
  readyGeneration(): number | null {
    return this.chip.value.kind === "ready" ? this.generation : null;
  }

  // Whether the chat holds anything that its session's next opening would
  // not bring back: an agent that runs or starts, a turn, a question, an
  // unsent prompt, a goal typed and not started, a batch that runs,
  // messages a refused save left unsaved.
  // (Read without following, for the
  // listing's look-ups.)
  inUse(): boolean {
    const chip = this.chip.peek().kind;
    return (
      this.generation !== null ||
      chip === "starting" ||
      this.view.peek().running ||
      this.prompts.peek().length > 0 ||
      this.draft.peek().trim() !== "" ||
      this.attachments.peek().length > 0 ||
      this.conflict.peek() ||
      this.parts.inUse()
    );
  }

  get cwd(): string | null {
    return findSession(this.sessionId)?.project.folderPath ?? null;
  }

  // Loads the stored conversation and starts the chat's agent.
  async open(fork?: { file: string; entryId: string | null }): Promise<void> {
    if (!this.loaded) {
      this.chip.value = { kind: "loading", message: null };
      try {
        await this.load();
        this.loaded = true;
      } catch (error) {
        this.view.value = emptyView;
        this.chip.value = { kind: "error", message: errorText(error) };
        notify("error", errorText(error));
        return;
      }
      void api.markSessionOpened(this.sessionId).catch(() => {});
    }
    if (this.generation === null && this.chip.value.kind !== "starting") await this.startAgent(fork);
  }

  // The stored conversation into the view: a long one's last messages
  // first, drawn before the rest is read and put before them. Meanwhile
  // `rest` answers how many messages are still to come before those shown
  // (what a row's message index is off by).
  private async load(): Promise<void> {
    let drawn: () => void = () => {};
    this.firstPart = new Promise((resolve) => (drawn = resolve));
    let last: StoredMessage[];
    let revision: string;
    try {
      ({ messages: last, revision } = await api.loadConversation(this.sessionId, { last: FIRST_MESSAGES }));
      // For the benchmarks: when the reads answered.
      performance.mark("tarvo-chat-first-part");
    } finally {
      this.firstPart = null;
      drawn();
    }
    const shown = fromMessages(last);
    this.view.value = shown;
    this.stored = { count: last.length, revision };
    if (last.length < FIRST_MESSAGES) return;
    let settle: (count: number) => void = () => {};
    this.rest = new Promise((resolve) => (settle = resolve));
    try {
      const earlier = api.loadMessages(this.sessionId, { allButLast: last.length });
      await painted();
      const before = await earlier;
      performance.mark("tarvo-chat-rest");
      this.view.value = joinedView(shown, [...before, ...last]);
      // The first part's revision still names what a save replaces: should
      // another window have saved in between, the two parts may not make
      // the stored conversation, and a save is refused (the user asked)
      // rather than dropping anything.
      this.stored = { count: before.length + last.length, revision };
      settle(before.length);
    } finally {
      settle(0);
      this.rest = null;
    }
  }

  // Settles once the stored conversation's first part is in the view; null
  // when no read of it is under way.
  firstRows(): Promise<void> | null {
    return this.firstPart;
  }

  async startAgent(fork?: { file: string; entryId: string | null }): Promise<boolean> {
    const found = findSession(this.sessionId);
    if (!found) return false;
    const requestId = newId();
    this.requestId = requestId;
    this.startError.value = null;
    this.chip.value = { kind: "starting", message: null };
    try {
      const generation = await api.startAgent({
        cwd: found.project.folderPath,
        binary: agentBinary.value || null,
        resumeSessionFile: fork ? null : found.session.vundSessionFile,
        forkSessionFile: fork?.file ?? null,
        forkEntryId: fork?.entryId ?? null,
        requestId,
      });
      if (this.requestId !== requestId) {
        // Cancelled (or followed by another start) while it answered: no
        // chat claims this agent, which would run on until Tarvo ends.
        void attempt(() => api.stopAgent(generation));
        return false;
      }
      this.claim(generation);
      return true;
    } catch (error) {
      if (this.requestId === requestId) {
        // No agent at all is not an error of this chat: the chat says so in
        // its first-run card.
        const missing = agentNotFound(errorText(error)) !== null;
        if (missing) foundAgent.value = null;
        this.chip.value = missing ? { kind: "idle", message: null } : { kind: "error", message: errorText(error) };
        this.startError.value = errorText(error);
      }
      this.settleReady(false);
      return false;
    }
  }

  private claim(generation: number): void {
    this.generation = generation;
    byGeneration.set(generation, this);
    const early = waiting.get(generation);
    waiting.delete(generation);
    if (this.chip.value.kind === "starting" || this.chip.value.kind === "idle") this.chip.value = { kind: "starting", message: null };
    if (early) {
      for (const line of early.stderr) this.onStderr(line);
      for (const status of early.status) this.onStatus(status);
      for (const frame of early.frames) this.onFrame(frame);
    }
  }

  async cancelStart(): Promise<void> {
    const requestId = this.requestId;
    if (!requestId) return;
    await attempt(async () => {
      await api.cancelAgentStartup(requestId);
      this.requestId = null;
      if (this.generation === null) this.chip.value = { kind: "superseded", message: "A abertura desta sessão foi cancelada." };
    });
  }

  onStatus(status: VundStatus): void {
    this.chip.value = { kind: status.status, message: status.message };
    if (status.status === "ready") {
      this.settleReady(true);
      void this.askState();
      this.parts.agentReady();
      const model = chosenModel.value;
      if (model) void this.write({ type: "set_model", provider: model.provider, modelId: model.id }).catch(() => {});
    } else if (status.status === "exited" || status.status === "error" || status.status === "superseded") {
      this.retire(status.message);
    }
  }

  // Sends a prompt of the window's own (a panel's request): neither it nor
  // what answers it is part of the conversation.
  askQuietly(message: string): Promise<null> {
    const id = newId();
    this.quiet = quietExpecting(this.quiet, id);
    return this.write({ type: "prompt", id, message });
  }

  // Says so when the agent does not answer a prompt at all in time.
  private watchAnswer(): void {
    this.heard();
    this.answerWatch = setTimeout(() => {
      this.answerWatch = null;
      if (this.view.peek().running) this.unanswered.value = true;
    }, ANSWER_WAIT_MS);
  }

  private heard(): void {
    if (this.answerWatch !== null) clearTimeout(this.answerWatch);
    this.answerWatch = null;
    if (this.unanswered.peek()) this.unanswered.value = false;
  }

  private retire(message: string | null): void {
    this.heard();
    this.quiet = quietIdle;
    // The stop's own status may come before the stop's answer: the turn
    // ends with the user's stop either way.
    if (this.stopping !== null && this.stopping === this.generation) message = STOPPED;
    if (this.generation !== null) byGeneration.delete(this.generation);
    this.prompts.value = [];
    settleApproval(this.sessionId);
    this.generation = null;
    this.settleReady(false);
    this.flush();
    if (this.view.value.running) {
      this.view.value = endTurn(this.view.value, Date.now(), message ?? "O agente encerrou durante o turno.");
      void this.save();
    }
  }

  onStderr(line: string): void {
    const lines = this.stderr.value;
    this.stderr.value = lines.length >= 1000 ? [...lines.slice(-999), line] : [...lines, line];
  }

  onFrame(frame: VundFrame): void {
    if (frame && typeof frame === "object" && frame.type === "response" && frame.command === "get_state" && frame.success === true) {
      void this.saveRuntime(frame.data as Record<string, unknown> | undefined);
      void this.older.probe();
      return;
    }
    if (frame && typeof frame === "object" && frame.type !== "response") this.heard();
    const [quiet, shown] = quietTake(this.quiet, frame, Date.now());
    this.quiet = quiet;
    // The goal extension's reports are the goal's, not notices.
    if (this.parts.take(frame) || !shown) return;
    const ui = readUiFrame(frame);
    if (ui) return this.onUi(ui);
    this.queue.push(frame);
    this.scheduleFlush();
  }

  private scheduleFlush(): void {
    if (this.flushScheduled) return;
    this.flushScheduled = true;
    // Before the next paint; a hidden window paints no frames, so a timer
    // keeps the view (and the saves at a turn's end) going meanwhile.
    const frame = requestAnimationFrame(() => {
      clearTimeout(timer);
      this.flush(false);
    });
    const timer = setTimeout(() => {
      cancelAnimationFrame(frame);
      this.flush(false);
    }, 250);
  }

  // Applies the frames that arrived since the last paint, in one update per
  // slice of FLUSH_SLICE frames, until FLUSH_BUDGET_MS is spent (unless
  // `all`): what is left waits for the next paint, so that a backlog (a
  // window that was hidden, a flood) never holds the page for long.
  flush(all = true): void {
    this.flushScheduled = false;
    if (this.queue.length === 0) return;
    const until = performance.now() + FLUSH_BUDGET_MS;
    let taken = 0;
    do {
      taken += this.apply(this.queue.slice(taken, taken + FLUSH_SLICE));
    } while (taken < this.queue.length && (all || performance.now() < until));
    this.queue = taken < this.queue.length ? this.queue.slice(taken) : [];
    if (this.queue.length > 0) this.scheduleFlush();
  }

  private apply(frames: VundFrame[]): number {
    const probe = window.__TARVO_BENCH__;
    if (probe) {
      probe.reduce = reduceOwnedFrames;
      probe.measure(frames);
      if (!probe.render) return frames.length;
    }
    const wasRunning = this.view.value.running;
    const started = probe ? performance.now() : 0;
    // The chat owns its view (a save keeps a copy of the messages).
    this.view.value = reduceOwnedFrames(this.view.value, frames);
    probe?.reduced?.(performance.now() - started, frames.length, this.view.value.items.length);
    const ended = frames.some((f) => f && typeof f === "object" && f.type === "agent_end");
    if (ended || (wasRunning && !this.view.value.running)) {
      // After the paint that shows the turn's last frames: the save writes
      // out the whole conversation and the project's panels read again,
      // which would hold that paint.
      void painted().then(() => {
        void this.save();
        void this.askState();
        // The agent may have changed the project's files during the turn.
        projectChanged();
      });
    }
    return frames.length;
  }

  private onUi(ui: UiFrame): void {
    if (ui.kind === "prompt") {
      this.prompts.value = [...this.prompts.value, ui.request];
      // Asked where the user is not looking: said in the window.
      if (selectedSessionIdSignal.value !== this.sessionId) announceApproval(this.sessionId, () => openSession(this.sessionId));
    } else if (ui.kind === "notify") notify(ui.level, ui.text);
    else if (ui.kind === "title") void this.takeAgentTitle(ui.title);
    else if (ui.kind === "refuse") void this.write(uiRefusal(ui.id)).catch(() => {});
  }

  // Sends the user's pick (null: none) back to the agent; the conversation
  // keeps what was asked and answered once the agent got it. An answer that
  // did not reach an agent still running gives the question back.
  answer(prompt: UiPrompt, picked: number | null): void {
    this.prompts.value = this.prompts.value.filter((p) => p !== prompt);
    if (this.prompts.value.length === 0) settleApproval(this.sessionId);
    const generation = this.generation;
    void attempt(() => this.write(uiAnswer(prompt, picked)).then(() => true)).then((sent) => {
      if (sent) {
        this.view.value = withDecision(this.view.value, decisionLine(prompt, picked), Date.now());
        void this.save();
      } else if (generation !== null && this.generation === generation) {
        // Asked before any that came meanwhile: first again.
        this.prompts.value = [prompt, ...this.prompts.value];
      }
    });
  }

  // The agent's name for the conversation, unless the user chose one.
  private async takeAgentTitle(title: string): Promise<void> {
    const found = findSession(this.sessionId);
    if (!found || found.session.title === title || !takesAgentTitle(found.session.title, this.titleFromPrompt)) return;
    await attempt(async () => {
      await api.saveSessionRuntime({ sessionId: this.sessionId, title });
      void this.refreshListing();
    });
  }

  // Before the agent names it, a new session takes its first prompt's line
  // (in place of the default title, or of an unsent prompt's); answers the
  // title given.
  private nameFromPrompt(text: string): string | null {
    const found = findSession(this.sessionId);
    const title = titleFromPrompt(text);
    if (!found || !title || !takesAgentTitle(found.session.title, this.titleFromPrompt) || this.view.value.messages.some((m) => m?.role === "user")) {
      return null;
    }
    this.titleFromPrompt = title;
    this.titling = this.titling.then(() => api.renameSession(this.sessionId, title).then(() => this.refreshListing(), () => {}));
    return title;
  }

  // A session named after a prompt that never reached the agent takes the
  // default title again, unless a later prompt named it or it was renamed
  // since (as the catalog lists it now).
  private unname(title: string): void {
    this.titling = this.titling.then(async () => {
      if (this.titleFromPrompt !== title) return;
      this.titleFromPrompt = null;
      await this.refreshListing();
      if (findSession(this.sessionId)?.session.title !== title) return;
      await attempt(async () => {
        await api.renameSession(this.sessionId, DEFAULT_SESSION_TITLE);
        await this.refreshListing();
      });
    });
  }

  // The sidebar's record of this session (its project only is listed again).
  private refreshListing(): Promise<void> {
    const found = findSession(this.sessionId);
    return found ? refreshProjects([found.project.id]) : refreshCatalog();
  }

  private async askState(): Promise<void> {
    if (this.generation === null) return;
    await this.write({ type: "get_state", id: newId() }).catch(() => {});
  }

  private async saveRuntime(data: Record<string, unknown> | undefined): Promise<void> {
    if (!data) return;
    const file = typeof data.sessionFile === "string" && data.sessionFile ? data.sessionFile : null;
    const id = typeof data.sessionId === "string" && data.sessionId ? data.sessionId : null;
    const found = findSession(this.sessionId);
    const named = typeof data.sessionName === "string" ? agentTitle(data.sessionName) : null;
    const title = named && found && named !== found.session.title && takesAgentTitle(found.session.title, this.titleFromPrompt) ? named : null;
    if (!file && !id && !title) return;
    if (found && found.session.vundSessionFile === file && found.session.vundSessionId === id && !title) return;
    await attempt(async () => {
      await api.saveSessionRuntime({ sessionId: this.sessionId, vundSessionId: id, vundSessionFile: file, title });
      void this.refreshListing();
    });
  }

  // Saves the whole conversation; saves run one after another.
  save(): Promise<void> {
    // A copy: the view's arrays grow in place as frames come. Never of a
    // conversation still read in part.
    const rest = this.rest;
    const taken = rest ? null : this.view.value.messages.slice();
    this.saving = this.saving.then(async () => {
      if (rest) await rest;
      if (this.conflict.peek()) return;
      const messages = taken ?? this.view.value.messages.slice();
      await attempt(async () => {
        try {
          this.saved(messages, await api.saveMessages(this.sessionId, messages, this.stored));
        } catch (error) {
          if (!hasErrorCode(errorText(error), "conversation_changed")) throw error;
          // The chat says so above its conversation; a chat not on screen
          // says so in the window, with the way to it.
          this.conflict.value = true;
          if (selectedSessionIdSignal.peek() !== this.sessionId) {
            notify("warning", CONVERSATION_CHANGED, null, { action: { label: "Abrir a sessão", run: () => openSession(this.sessionId) } });
          }
        }
      });
    });
    return this.saving;
  }

  private saved(messages: StoredMessage[], revision: string | null): void {
    // A save that named no revision (none was read) is answered none.
    this.stored = revision === null ? { count: messages.length } : { count: messages.length, revision };
    this.conflict.value = false;
    void this.refreshListing();
  }

  // After a refused save: this window's conversation saved over the one
  // stored now, once `ask` answers that the user agrees; refused again
  // should that change too.
  replaceStored(ask: () => Promise<boolean>): Promise<void> {
    this.saving = this.saving.then(async () => {
      const messages = this.view.value.messages.slice();
      const save = (over: SaveBasis | undefined) => api.saveMessages(this.sessionId, messages, over ?? null);
      const readNow = async (): Promise<SaveBasis> => ({ revision: (await api.loadConversation(this.sessionId, { last: 0 })).revision });
      await attempt(async () => {
        const revision = await saveOverAsked(save, this.stored ?? undefined, "conversation_changed", readNow, ask);
        if (revision !== undefined) this.saved(messages, revision);
      });
    });
    return this.saving;
  }

  // After a refused save: the stored conversation in place of this
  // window's, once `ask` answers that the user agrees to lose what was not
  // saved.
  async openStored(ask: () => Promise<boolean>): Promise<void> {
    if (!(await ask())) return;
    await this.saving;
    const opened = await attempt(async () => {
      await this.load();
      return true;
    });
    if (opened) this.conflict.value = false;
  }

  private write(frame: Record<string, unknown>): Promise<null> {
    if (this.generation === null) return Promise.reject(new Error(`${errorPrefixes("vund_not_sent")[0]}sem agente`));
    return api.writeFrame(this.generation, frame);
  }

  private settleReady(ok: boolean): void {
    const waiters = this.readyWaiters;
    this.readyWaiters = [];
    for (const w of waiters) w(ok);
  }

  private ensureAgent(): Promise<boolean> {
    if (this.generation !== null && this.chip.value.kind === "ready") return Promise.resolve(true);
    const ready = new Promise<boolean>((resolve) => this.readyWaiters.push(resolve));
    if (this.generation === null && this.chip.value.kind !== "starting") {
      void this.startAgent();
    }
    return ready;
  }

  // Takes the turn's checkpoint, then sends the prompt to the agent; false
  // when the prompt did not reach it (no agent could be found, or it failed
  // to start or to take the prompt): the prompt stays with the user.
  async send(text: string, attachments: Attachment[] = []): Promise<boolean> {
    const found = findSession(this.sessionId);
    if (!found || (!text.trim() && attachments.length === 0)) return false;
    if (this.rest) await this.rest;
    if (this.generation === null && agentNotFound(this.startError.value) && !(await this.startAgent())) {
      if (agentNotFound(this.startError.value)) {
        this.sendRefused.value = true;
        return false;
      }
    }
    this.sendRefused.value = false;
    this.quiet = quietUserSent(this.quiet);
    const named = this.nameFromPrompt(text);
    // Whoever sends wants to see the answer.
    this.follow.pinned = true;
    const message = userMessage(
      text,
      Date.now(),
      attachments.map((a) => (a.mimeType.startsWith("image/") ? { type: "image", mimeType: a.mimeType, name: a.name } : { type: "file", mimeType: a.mimeType, name: a.name })),
    );
    this.view.value = withUserPrompt(this.view.value, message);
    const label = text.trim().split("\n")[0].slice(0, 80) || "Checkpoint";
    try {
      await api.createCheckpoint(found.project.folderPath, this.sessionId, label, Date.now() + 20_000);
    } catch (error) {
      // The turn goes on without a checkpoint; the reason is shown.
      this.view.value = withNotice(this.view.value, "notice", errorText(error));
    }
    // Saved while the agent starts, which may take long: a window that ends
    // meanwhile keeps the prompt. One that does not reach the agent is taken
    // out again (undelivered), so it never reads as sent and unanswered.
    const ready = this.ensureAgent();
    await this.save();
    if (!(await ready)) return this.undelivered(message, this.startError.value ?? this.chip.value.message ?? "O agente não está disponível.", named);
    const frame: Record<string, unknown> = { type: "prompt", id: newId(), message: promptText(text, attachments) };
    const images = attachments.filter((a) => a.mimeType.startsWith("image/")).map((a) => ({ type: "image", data: a.data, mimeType: a.mimeType }));
    if (images.length) frame.images = images;
    const generation = this.generation;
    try {
      await this.write(frame);
      // The agent may have ended (and its end closed the turn) before the
      // write's answer came back: a turn of an agent that is gone never runs.
      if (this.generation === generation) {
        this.view.value = { ...this.view.value, running: true };
        this.watchAnswer();
      }
    } catch (error) {
      if (frameNotSent(error)) this.retire(null);
      return this.undelivered(message, errorText(error), named);
    }
    return true;
  }

  // A prompt that did not reach the agent leaves the conversation, which is
  // saved again without it, and gives back the title it gave the session
  // (`named`); the chat says why.
  private undelivered(message: StoredMessage, reason: string, named: string | null): false {
    this.view.value = withNotice(withoutUserPrompt(this.view.value, message), "error", reason);
    void this.save();
    if (named !== null) this.unname(named);
    return false;
  }

  // Sends the prompt box's text and files; what was not sent comes back
  // unless something else was typed meanwhile (then the chat shows it, so
  // that it can still be copied).
  sendDraft(): void {
    const prompt = this.draft.value;
    const files = this.attachments.value;
    if (!prompt.trim() && files.length === 0) return;
    this.draft.value = "";
    this.attachments.value = [];
    void this.send(prompt, files).then((sent) => {
      if (sent) return;
      if (!this.draft.value && this.attachments.value.length === 0) {
        this.draft.value = prompt;
        this.attachments.value = files;
      } else if (prompt.trim() && !this.sendRefused.value) {
        this.view.value = withNotice(this.view.value, "error", `${NOT_SENT_KEPT}\n\n${prompt}`);
      }
    });
  }

  // Stops the running turn the only way the agent offers: its process ends.
  // The next agent starts at once, so that the next message does not wait
  // for one; the conversation says so.
  async stop(): Promise<void> {
    const generation = this.generation;
    if (generation === null) {
      if (this.view.value.running) this.view.value = endTurn(this.view.value, Date.now(), STOPPED);
      return;
    }
    this.stopping = generation;
    const stopped = await attempt(async () => {
      await api.stopAgent(generation);
      this.retire(STOPPED);
      return true;
    });
    this.stopping = null;
    if (stopped) await attempt(() => this.startAgent());
  }

  // Ends the chat's agent for good, its session being deleted: a start
  // under way is cancelled, a running agent stopped as a stop stops it
  // (a turn it was in ends and is saved), and no new one is started.
  async end(): Promise<void> {
    const requestId = this.requestId;
    // A start that answers from now on is stopped rather than claimed.
    this.requestId = null;
    if (requestId && this.generation === null) {
      await attempt(() => api.cancelAgentStartup(requestId));
      if (this.generation === null) this.chip.value = { kind: "superseded", message: ENDED };
    }
    const generation = this.generation;
    if (generation !== null) await attempt(async () => {
      await api.stopAgent(generation);
      this.retire(ENDED);
    });
    await this.saving;
  }

  // A new session with the conversation up to and including message
  // `index`; its agent branches from the agent's own session file at that
  // entry when the file and the entry's id are known.
  async fork(index: number): Promise<string | null> {
    // A row drawn before the earlier messages came counts from the first shown.
    if (this.rest) index += await this.rest;
    const found = findSession(this.sessionId);
    const messages = this.view.value.messages.slice(0, index + 1);
    if (!found || messages.length === 0) return null;
    const forked = await attempt(async () => {
      const clone = await api.cloneSession({
        sourceSessionId: this.sessionId,
        title: `${found.session.title} (bifurcação)`,
        preserveLineage: true,
        messages,
      });
      remember(found.project, clone);
      await refreshProjects([found.project.id]);
      const entry = messages[messages.length - 1];
      const entryId = typeof entry.entryId === "string" ? entry.entryId : typeof entry.id === "string" ? entry.id : null;
      const file = found.session.vundSessionFile;
      void chatFor(clone.id).open(file ? { file, entryId } : undefined);
      return clone.id;
    });
    return forked ?? null;
  }

  // For the conversation's "Bifurcar daqui" (one function per chat, so the
  // rows' memo holds).
  readonly forkAndOpen = (index: number): void => {
    void this.fork(index).then((id) => {
      if (id) selectedSessionIdSignal.value = id;
    });
  };

  // The agent's summary of the conversation, with the model chosen (or the
  // first listed); the native side's refusals become notices.
  async summary(): Promise<string | undefined> {
    const found = findSession(this.sessionId);
    if (!found) return undefined;
    if (this.rest) await this.rest;
    return attempt(async () => {
      const chosen = chosenModel.value;
      const model = chosen ? `${chosen.provider}/${chosen.id}` : await modelList(agentBinary.value).then((l) => (l[0] ? `${l[0].provider}/${l[0].id}` : ""));
      const prompt = transcript(this.view.value.messages);
      return api.summarize({ cwd: found.project.folderPath, binary: agentBinary.value || null, model, prompt, purpose: "summary" });
    });
  }

  // Files dropped on the window join the prompt's attachments while this
  // chat is on screen; answers the way to stop.
  takeDroppedFiles(): Promise<() => void> {
    return events.on("tarvo://drag-drop", async (drop) => {
      for (const path of drop.paths) {
        const file = await attempt(() => api.readDroppedFile(path));
        if (file) this.attachments.value = [...this.attachments.value, file];
      }
    });
  }

  async setModel(provider: string, id: string): Promise<void> {
    chosenModel.value = { provider, id };
    if (this.generation !== null) await attempt(() => this.write({ type: "set_model", provider, modelId: id }));
  }
}

function decodeText(base64: string): string {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return new TextDecoder().decode(bytes);
}

// Text attachments travel inside the prompt; images as the frame's images.
export function promptText(text: string, attachments: Attachment[]): string {
  const parts = [text];
  for (const a of attachments) {
    if (a.mimeType.startsWith("image/")) continue;
    parts.push(`\n\nArquivo anexado: ${a.name}\n\`\`\`\n${decodeText(a.data)}\n\`\`\``);
  }
  return parts.join("");
}

export function chatFor(sessionId: string): ChatSession {
  let chat = sessions.get(sessionId);
  if (!chat) {
    chat = new ChatSession(sessionId);
    sessions.set(sessionId, chat);
  }
  return chat;
}

// The sessions whose chat holds messages a refused save left unsaved, by
// title, for the window's close guard.
export function unsavedConversations(): string[] {
  return [...sessions.values()].filter((chat) => chat.conflict.peek()).map((chat) => findSession(chat.sessionId)?.session.title ?? chat.sessionId);
}

// Every chat this window holds.
export function openChats(): ChatSession[] {
  return [...sessions.values()];
}

// The chat of a session, when one was opened in this window.
export function existingChat(sessionId: string): ChatSession | null {
  return sessions.get(sessionId) ?? null;
}

// A session the listing no longer holds keeps its chat only while the chat
// is in use; opened again, it loads what was saved.
holdSessions((id) => {
  const chat = sessions.get(id);
  if (!chat) return false;
  if (chat.inUse()) return true;
  sessions.delete(id);
  return false;
});

// How long an opening session waits for its stored conversation's last
// messages before it is shown without them.
export const FIRST_ROWS_WAIT_MS = 150;

// The last session asked for: an earlier one still being read is not shown.
let opening = 0;

// Shows a session's chat and opens it (its messages, its agent). A chat
// whose stored conversation is still to be read is shown once its last
// messages are in (or after FIRST_ROWS_WAIT_MS): drawn once with its rows,
// not first empty and then again, each a paint of the whole chat.
export function openSession(id: string): void {
  const turn = ++opening;
  const chat = chatFor(id);
  void chat.open();
  const show = () => {
    if (turn !== opening) return;
    selectedSessionIdSignal.value = id;
    settleApproval(id);
    sidebarShown.value = false;
  };
  const reading = selectedSessionIdSignal.peek() === id ? null : chat.firstRows();
  if (!reading) return show();
  let bound: ReturnType<typeof setTimeout> | undefined;
  void Promise.race([reading, new Promise<void>((resolve) => (bound = setTimeout(resolve, FIRST_ROWS_WAIT_MS)))]).then(() => {
    clearTimeout(bound);
    show();
  });
}

export async function listenToAgents(): Promise<void> {
  await events.on("vund://status", (status) => {
    const chat = byGeneration.get(status.runtimeGeneration);
    if (chat) chat.onStatus(status);
    else waitingFor(status.runtimeGeneration).status.push(status);
  });
  await events.on("vund://frame", (frame) => {
    const generation = typeof frame?.runtimeGeneration === "number" ? frame.runtimeGeneration : null;
    if (generation === null) return;
    const chat = byGeneration.get(generation);
    if (chat) chat.onFrame(frame);
    else {
      const entry = waitingFor(generation);
      if (entry.frames.length < WAITING_LIMIT) entry.frames.push(frame);
    }
  });
  await events.on("vund://stderr", (payload) => {
    const chat = byGeneration.get(payload.runtimeGeneration);
    if (chat) chat.onStderr(payload.line);
    else {
      const entry = waitingFor(payload.runtimeGeneration);
      if (entry.stderr.length < WAITING_LIMIT) entry.stderr.push(payload.line);
    }
  });
}

export type { StoredMessage };
