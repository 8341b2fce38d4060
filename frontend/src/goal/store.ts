// One chat's goal: the last state its agent reported, the panel's form, the
// action on its way and the pages the agent asked to open. The chat hands
// every goal notification here; the panel sends its prompts through `send`.
//
//   const goal = new GoalStore(() => chat.generation);
//   goal.take(readGoalFrame(frame));          // from the agent's frames
//   await goal.act("pause");                  // "/studio-goal pause --idem=…"
import { signal } from "@preact/signals";
import { api, errorText } from "../client/api";
import { pipelinesApi } from "../client/pipelines";
import type { BrowserOpenRequest, GoalRecord } from "../client/goal_types";
import type { PipelineProgramEntry } from "../client/pipelines_types";
import { idemKey } from "../agent/prompt_words";
import { attempt, notify } from "../state/app";
import { binary } from "../state/manager";
import {
  actionCommand,
  EMPTY_FORM,
  formProblem,
  GOAL_ANSWER_MS,
  programStartCommand,
  startCommand,
  type GoalAction,
  type GoalForm,
  type GoalFrame,
} from "./model";
import { runnablePrograms } from "./programs";

export interface BrowserPage {
  request: BrowserOpenRequest;
  at: number;
  // null while opening; true once the desktop took it, else the reason.
  outcome: true | string | null;
}

const PAGES_KEPT = 10;
const newKey = () => idemKey(crypto.randomUUID());

export class GoalStore {
  // undefined until the agent reports; null when it has no goal.
  readonly goal = signal<GoalRecord | null | undefined>(undefined);
  readonly shown = signal(false);
  readonly form = signal<GoalForm>(EMPTY_FORM);
  readonly formShown = signal(false);
  // The prompt on its way to the agent (buttons wait for it).
  readonly sending = signal<GoalAction | "start" | null>(null);
  readonly pages = signal<BrowserPage[]>([]);
  // The pipeline programs this chat's agent can run (its project's and the user's).
  readonly programs = signal<PipelineProgramEntry[]>([]);
  // The agent was asked (or got ready) and its goal extension said nothing
  // within GOAL_ANSWER_MS.
  readonly silent = signal(false);
  private answerTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly generation: () => number | null,
    private readonly folder: () => string | null = () => null,
    // A request of the panel's own, kept out of the conversation.
    private readonly askQuietly: (generation: number, message: string) => Promise<unknown> = (generation, message) =>
      api.agentCommand(generation, message, crypto.randomUUID()),
  ) {}

  // Lists the programs for the form's picker; a failed listing offers none.
  async loadPrograms(): Promise<void> {
    try {
      this.programs.value = runnablePrograms(await pipelinesApi.list(binary(), this.folder()));
    } catch {
      this.programs.value = [];
    }
  }

  take(frame: GoalFrame): void {
    if (frame.kind === "goal") {
      this.goal.value = frame.state.status === "idle" ? null : (frame.state as GoalRecord);
      this.stopWaiting();
    }
    else if (frame.kind === "browser") void this.openPage(frame.request);
    else if (frame.kind === "refused") notify("error", frame.text);
  }

  // The agent asked to show a page. The window has no browser panel of its
  // own, so the page opens in the desktop's default browser, once per request.
  async openPage(request: BrowserOpenRequest): Promise<void> {
    if (this.pages.value.some((p) => p.request.id === request.id)) return;
    this.pages.value = [{ request, at: Date.now(), outcome: null }, ...this.pages.value].slice(0, PAGES_KEPT);
    await this.open(request);
  }

  async reopen(request: BrowserOpenRequest): Promise<void> {
    await this.open(request);
  }

  private async open(request: BrowserOpenRequest): Promise<void> {
    let outcome: true | string;
    try {
      await api.openInSystemBrowser(request.url);
      outcome = true;
      notify("info", `Página aberta no navegador do sistema: ${request.url}`);
    } catch (error) {
      outcome = errorText(error);
      notify("error", `Não foi possível abrir ${request.url}: ${outcome}`);
    }
    this.pages.value = this.pages.value.map((p) => (p.request.id === request.id ? { ...p, outcome } : p));
  }

  // Sends one "/studio-goal" prompt; false when it could not be sent.
  private async send(kind: GoalAction | "start", message: string): Promise<boolean> {
    const generation = this.generation();
    if (generation === null) {
      notify("error", "O agente desta sessão não está em execução; inicie-o para controlar o objetivo.");
      return false;
    }
    this.sending.value = kind;
    const sent = await attempt(() => api.agentCommand(generation, message, crypto.randomUUID()).then(() => true));
    this.sending.value = null;
    return sent === true;
  }

  act(action: GoalAction): Promise<boolean> {
    return this.send(action, actionCommand(action, newKey()));
  }

  async start(): Promise<boolean> {
    const problem = formProblem(this.form.value);
    if (problem) {
      notify("error", problem);
      return false;
    }
    const form = this.form.value;
    const sent = await this.send("start", form.programId ? programStartCommand(form, newKey()) : startCommand(form, newKey()));
    // What was typed while the start was on its way is the user's next goal.
    if (sent && this.form.value === form) {
      this.form.value = EMPTY_FORM;
      this.formShown.value = false;
    }
    return sent;
  }

  // Asks the agent to report again (after its start, the extension reports
  // by itself; this is for a panel opened on a chat whose report was missed).
  refresh(): void {
    const generation = this.generation();
    if (generation === null) return;
    this.expectReport();
    void this.askQuietly(generation, actionCommand("status")).catch(() => {});
  }

  // Waits a bounded time for the extension's report: an agent that never
  // loaded the extension never sends one.
  expectReport(): void {
    this.stopWaiting();
    if (this.goal.value !== undefined) return;
    this.answerTimer = setTimeout(() => {
      this.answerTimer = null;
      if (this.goal.value === undefined) this.silent.value = true;
    }, GOAL_ANSWER_MS);
  }

  private stopWaiting(): void {
    if (this.answerTimer !== null) clearTimeout(this.answerTimer);
    this.answerTimer = null;
    this.silent.value = false;
  }
}
