// The chat's goal: a bar under the chat's header while a goal exists, and the
// panel (the header's "Objetivo") with its state, budgets, checkpoint,
// validation results, actions, the form of a new goal and the pages the agent
// asked to open.
import type { ComponentChildren } from "preact";
import { useEffect } from "preact/hooks";
import type { GoalRecord, GoalValidation, ValidatorResult } from "../client/goal_types";
import {
  activeSeconds,
  canStart,
  duration,
  GOAL_ANSWER_MS,
  goalActions,
  goalWait,
  milliseconds,
  replacesUnfinished,
  resultText,
  STATUS_TEXT,
  type GoalAction,
} from "../goal/model";
import type { GoalStore } from "../goal/store";
import { sidePanel } from "../state/app";
import { BuilderSummary, BuilderTeamFields } from "./BuilderTeam";
import { confirmDialog } from "../widgets/dialogs";
import { useNow } from "../widgets/useNow";
import { countText } from "../text/format";

const ACTION_TEXT: Record<GoalAction, string> = {
  pause: "Pausar",
  resume: "Retomar",
  stop: "Parar objetivo",
  validate: "Validar",
  "stop-validation": "Interromper validação",
  "confirm-manual": "Confirmar revisão manual",
};

function StatusBadge({ status }: { status: GoalRecord["status"] | "idle" }) {
  return (
    <span class={`goal-status ${status}`} data-testid="goal-status" data-status={status}>
      {STATUS_TEXT[status]}
    </span>
  );
}

// Under the header while the panel is closed: the state and the objective's first line.
export function GoalBar({ store }: { store: GoalStore }) {
  const goal = store.goal.value;
  if (!goal || store.shown.value) return null;
  return (
    <button class="goal-bar" onClick={() => ((store.shown.value = true), store.refresh())} data-testid="goal-bar" title="Mostrar o objetivo">
      <StatusBadge status={goal.status} />
      <span class="goal-bar-text">{goal.objective.split("\n")[0]}</span>
    </button>
  );
}

async function run(store: GoalStore, action: GoalAction): Promise<void> {
  if (action === "stop" && !(await confirmDialog("Parar objetivo", "O objetivo termina aqui; o histórico e os arquivos do projeto ficam como estão.", "Parar objetivo"))) return;
  if (
    action === "confirm-manual" &&
    !(await confirmDialog("Confirmar revisão manual", "Você revisou o resultado e confirma que o objetivo foi cumprido. Nenhum validador será executado.", "Confirmar", false))
  )
    return;
  await store.act(action);
}

function Actions({ store, goal }: { store: GoalStore; goal: GoalRecord }) {
  const sending = store.sending.value !== null;
  return (
    <div class="goal-actions">
      {goalActions(goal).map((action) => (
        <button
          key={action}
          class={action === "stop" || action === "stop-validation" ? "button danger" : action === "validate" || action === "resume" ? "button primary" : "button"}
          disabled={sending}
          onClick={() => void run(store, action)}
          data-testid={`goal-${action}`}
        >
          {store.sending.value === action ? "Enviando…" : ACTION_TEXT[action]}
        </button>
      ))}
      {canStart(goal) && !store.formShown.value && (
        <button class="button" onClick={() => (store.formShown.value = true)} data-testid="goal-new">
          Novo objetivo
        </button>
      )}
    </div>
  );
}

function Meters({ goal }: { goal: GoalRecord }) {
  const now = useNow(goal.status === "active");
  return (
    <dl class="goal-meters">
      <dt>Continuações</dt>
      <dd data-testid="goal-continuations">
        {goal.continuations} de {goal.maxContinuations}
      </dd>
      <dt>Tempo ativo</dt>
      <dd data-testid="goal-time">
        {duration(activeSeconds(goal, now))} de {duration(goal.maxDurationSeconds)}
      </dd>
      <dt>Delegações</dt>
      <dd>
        {goal.delegationsUsed} de {goal.maxDelegations}
      </dd>
    </dl>
  );
}

function Summary({ goal }: { goal: GoalRecord }) {
  return (
    <>
      {goal.pauseReason && (
        <p class="goal-reason" data-testid="goal-reason">
          {goal.pauseReason}
        </p>
      )}
      {goal.program && (
        <p class="small" data-testid="goal-program">
          Programa <strong>{goal.program.programName}</strong> · step <code>{goal.program.currentStepId}</code>
          {goal.program.previousOutcome && <span class="muted"> (anterior: {goal.program.previousOutcome === "passed" ? "aprovado" : "falhou"})</span>}
        </p>
      )}
      <p class="goal-text" data-testid="goal-objective">
        {goal.objective}
      </p>
      {goal.criteria && (
        <details class="goal-block">
          <summary>Critérios de aceite</summary>
          <p class="goal-text">{goal.criteria}</p>
        </details>
      )}
      <Meters goal={goal} />
      {goal.builder && <BuilderSummary builder={goal.builder} />}
      {goal.checkpoint && (
        <div class="goal-block" data-testid="goal-checkpoint">
          <strong class="small">Último checkpoint</strong>
          <p class="goal-text">{goal.checkpoint}</p>
          {goal.evidence.length > 0 && (
            <ul class="goal-evidence">
              {goal.evidence.map((e, i) => (
                <li key={i}>{e}</li>
              ))}
            </ul>
          )}
        </div>
      )}
      {goal.manualConfirmedAt !== undefined && <p class="muted small">Revisão manual registrada em {new Date(goal.manualConfirmedAt).toLocaleString("pt-BR")}.</p>}
    </>
  );
}

function Result({ result }: { result: ValidatorResult }) {
  const [text, tone] = resultText(result);
  return (
    <li class="goal-result" data-testid="goal-result" data-outcome={tone}>
      <details>
        <summary>
          <code>{result.command}</code> <span class={tone === "ok" ? "ok-text" : "error-text"}>{text}</span> <span class="muted small">{milliseconds(result.durationMs)}</span>
        </summary>
        <pre class="goal-output">{result.output || "(sem saída)"}</pre>
      </details>
    </li>
  );
}

function Validation({ goal, validation }: { goal: GoalRecord; validation: GoalValidation | undefined }) {
  const running = goal.status === "validation-running";
  const now = useNow(running);
  if (!goal.validators) return <p class="muted small">Sem validadores: a conclusão é confirmada por revisão manual.</p>;
  const print = validation?.workspaceFingerprint;
  return (
    <div class="goal-block" data-testid="goal-validation" data-status={validation?.status}>
      <strong class="small">Validação independente</strong>
      <ul class="goal-validators">
        {goal.validators.map((v, i) => (
          <li key={i}>
            <code>{v}</code>
          </li>
        ))}
      </ul>
      {running && validation?.startedAt !== undefined && <p class="muted small">Executando há {duration((now - validation.startedAt) / 1000)}…</p>}
      {validation?.results && validation.results.length > 0 && (
        <ul class="goal-results">
          {validation.results.map((r, i) => (
            <Result key={i} result={r} />
          ))}
        </ul>
      )}
      {validation?.error && <p class="error-text small">{validation.error}</p>}
      {print && (
        <p class="muted small" title={print.digest} data-testid="goal-fingerprint">
          Estado registrado: {countText(print.files, "arquivo", "arquivos")}, {print.algorithm} {print.digest.slice(0, 12)}…
        </p>
      )}
    </div>
  );
}

async function startGoal(store: GoalStore): Promise<void> {
  const current = store.goal.value ?? null;
  if (replacesUnfinished(current) && !(await confirmDialog("Novo objetivo", "O objetivo atual ainda não terminou e será substituído.", "Substituir"))) return;
  await store.start();
}

function Field({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <label class="goal-field">
      <span class="small">{label}</span>
      {children}
    </label>
  );
}

// The pipeline programs the agent can run here; a chosen one gives each step
// its prompt and the program's limits, so criteria and budgets step aside.
function ProgramPicker({ store }: { store: GoalStore }) {
  useEffect(() => void store.loadPrograms(), []);
  const programs = store.programs.value;
  const form = store.form.value;
  if (programs.length === 0 && !form.programId) return null;
  return (
    <Field label="Programa de pipeline (opcional)">
      <select class="field" value={form.programId} onChange={(e) => (store.form.value = { ...store.form.value, programId: e.currentTarget.value })} data-testid="goal-program-input">
        <option value="">(nenhum: objetivo livre)</option>
        {programs.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name} — {countText(p.steps, "step", "steps")}, {p.scope === "user" ? "usuário" : "projeto"}
          </option>
        ))}
      </select>
    </Field>
  );
}

function GoalFormView({ store }: { store: GoalStore }) {
  const form = store.form.value;
  const set = (change: Partial<typeof form>) => (store.form.value = { ...store.form.value, ...change });
  const program = form.programId !== "";
  return (
    <form class="goal-form" data-testid="goal-form" onSubmit={(e) => (e.preventDefault(), void startGoal(store))}>
      <ProgramPicker store={store} />
      <Field label={program ? "Objetivo do programa (entra no prompt de cada step)" : "Objetivo"}>
        <textarea class="field" rows={3} value={form.objective} onInput={(e) => set({ objective: e.currentTarget.value })} data-testid="goal-objective-input" />
      </Field>
      {!program && (
        <Field label="Critérios de aceite (opcional)">
          <textarea class="field" rows={2} value={form.criteria} onInput={(e) => set({ criteria: e.currentTarget.value })} data-testid="goal-criteria-input" />
        </Field>
      )}
      <Field label={program ? "Validadores dos steps sem validadores próprios: um comando por linha, até 5" : "Validadores: um comando por linha, até 5 (npm, pnpm, yarn, bun, node, cargo, go, pytest, vitest, tsc, dotnet)"}>
        <textarea class="field code-field" rows={2} placeholder="npm test" value={form.validators} onInput={(e) => set({ validators: e.currentTarget.value })} data-testid="goal-validators-input" />
      </Field>
      {!program && <BuilderTeamFields team={form.team} set={(team) => set({ team })} />}
      {program && <p class="muted small">Cada step vira um objetivo com os limites do programa; a validação ou a confirmação manual de um step inicia o seguinte.</p>}
      {!program && <div class="goal-budgets">
        <Field label="Continuações (1 a 8)">
          <input class="field" type="number" min={1} max={8} value={form.maxContinuations} onInput={(e) => set({ maxContinuations: e.currentTarget.valueAsNumber })} data-testid="goal-max-input" />
        </Field>
        <Field label="Tempo ativo em minutos (1 a 120)">
          <input class="field" type="number" min={1} max={120} value={form.maxMinutes} onInput={(e) => set({ maxMinutes: e.currentTarget.valueAsNumber })} data-testid="goal-minutes-input" />
        </Field>
      </div>}
      <div class="goal-actions">
        <button class="button primary" type="submit" disabled={store.sending.value !== null} data-testid="goal-start">
          {store.sending.value === "start" ? "Enviando…" : program ? "Iniciar programa" : form.team.enabled ? "Iniciar Builder" : "Iniciar objetivo"}
        </button>
        {store.goal.value && (
          <button class="button" type="button" onClick={() => (store.formShown.value = false)}>
            Cancelar
          </button>
        )}
      </div>
    </form>
  );
}

function Pages({ store }: { store: GoalStore }) {
  const pages = store.pages.value;
  if (pages.length === 0) return null;
  return (
    <div class="goal-block" data-testid="goal-pages">
      <strong class="small">Páginas pedidas pelo agente</strong>
      <p class="muted small">Abertas no navegador do sistema.</p>
      <ul class="goal-pages">
        {pages.map((p) => (
          <li key={p.request.id} data-testid="goal-page" data-outcome={p.outcome === true ? "opened" : p.outcome === null ? "opening" : "failed"}>
            <code>{p.request.url}</code>{" "}
            {typeof p.outcome === "string" && <span class="error-text small">{p.outcome}</span>}{" "}
            <button class="button small-button" onClick={() => void store.reopen(p.request)}>
              Abrir de novo
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

// The chat's agent as the panel needs it: whether it runs, and the ways
// forward when its goal extension does not answer.
export interface GoalAgent {
  ready(): boolean;
  start(): void;
  restart(): void;
}

// The panel without a report: waiting a bounded time, then why there is
// none and what can be done.
function NoReport({ store, agent }: { store: GoalStore; agent: GoalAgent }) {
  const wait = goalWait(store.goal.value, agent.ready(), store.silent.value);
  if (wait === null) return null;
  if (wait === "waiting") return <p class="muted" data-testid="goal-waiting">Aguardando o agente informar o objetivo desta sessão…</p>;
  if (wait === "no-agent") {
    return (
      <div class="goal-block" data-testid="goal-no-agent">
        <p>O agente desta sessão não está em execução; o objetivo aparece quando ele iniciar.</p>
        <div class="goal-actions">
          <button class="button primary" onClick={() => agent.start()} data-testid="goal-start-agent">
            Iniciar agente
          </button>
        </div>
      </div>
    );
  }
  return (
    <div class="goal-block goal-silent" role="status" data-testid="goal-silent">
      <p>
        Sem resposta em {GOAL_ANSWER_MS / 1000} s: o agente não carregou a extensão de objetivos.
      </p>
      <p class="small muted">
        O Tarvo entrega a extensão a cada agente que inicia; o log do agente diz se ela falhou ao carregar. Reiniciar o agente a carrega de novo.
      </p>
      <div class="goal-actions">
        <button class="button primary" onClick={() => agent.restart()} data-testid="goal-restart-agent">
          Reiniciar o agente
        </button>
        <button class="button" onClick={() => store.refresh()} data-testid="goal-ask-again">
          Perguntar de novo
        </button>
        <button class="button" onClick={() => (sidePanel.value = "log")} data-testid="goal-open-log">
          Ver o log
        </button>
      </div>
    </div>
  );
}

export function GoalPanel({ store, agent }: { store: GoalStore; agent: GoalAgent }) {
  const goal = store.goal.value;
  if (!store.shown.value) return null;
  const showForm = goal === null || (goal !== undefined && canStart(goal) && store.formShown.value);
  return (
    <section class="goal-panel" aria-label="Objetivo" data-testid="goal-panel">
      <header class="goal-head">
        <strong>Objetivo</strong>
        {goal !== undefined && <StatusBadge status={goal ? goal.status : "idle"} />}
        <span class="grow" />
        <button class="icon-button" aria-label="Fechar o objetivo" onClick={() => (store.shown.value = false)} data-testid="goal-close">
          ×
        </button>
      </header>
      <div class="goal-body">
        <NoReport store={store} agent={agent} />
        {goal === null && <p class="muted">Nenhum objetivo nesta sessão. O agente trabalha nele turno após turno, dentro dos limites abaixo.</p>}
        {goal && (
          <>
            <Summary goal={goal} />
            <Validation goal={goal} validation={goal.validation} />
            <Actions store={store} goal={goal} />
          </>
        )}
        {showForm && <GoalFormView store={store} />}
        <Pages store={store} />
      </div>
    </section>
  );
}
