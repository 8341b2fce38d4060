import { beforeAll, describe, expect, it } from "vitest";
import type { GoalRecord, GoalStatus } from "../client/goal_types";
import { DEFAULT_TEAM, member } from "../builder/team";
import {
  actionCommand,
  activeSeconds,
  awaitedBatch,
  budgets,
  canStart,
  EMPTY_FORM,
  formProblem,
  goalActions,
  goalWait,
  readGoalFrame,
  replacesUnfinished,
  resultText,
  programStartCommand,
  startCommand,
} from "./model";

const notify = (message: string, notifyType = "info") => ({ type: "extension_ui_request", id: "n1", method: "notify", message, notifyType });

const goal = (status: GoalStatus, extra: Partial<GoalRecord> = {}): GoalRecord => ({
  schema: 1,
  id: "g1",
  status,
  objective: "Fazer X",
  cwd: "/p",
  checkpoint: "",
  evidence: [],
  continuations: 0,
  maxContinuations: 4,
  maxDelegations: 2,
  delegationsUsed: 0,
  parallelTasksUsed: 0,
  stagnantContinuations: 0,
  startedAt: 1,
  maxDurationSeconds: 1800,
  elapsedSeconds: 0,
  updatedAt: 1,
  ...extra,
});

describe("readGoalFrame", () => {
  const stored = {
    schema: 1,
    id: "g1",
    status: "validation-failed",
    objective: "Fazer X",
    cwd: "/p",
    validators: ["npm test"],
    checkpoint: "c",
    evidence: ["e", 3],
    continuations: 2,
    maxContinuations: 4,
    elapsedSeconds: 12,
    idempotencyKeys: ["ab"],
    validation: { status: "failed", results: [{ command: "npm test", exitCode: 2, timedOut: false, aborted: false, durationMs: 40, output: "x" }, { bad: 1 }] },
  };
  const table: { name: string; frame: unknown; want: unknown }[] = [
    { name: "no goal is idle", frame: notify('VUND_STUDIO_GOAL_STATE:{"schema":1,"status":"idle"}'), want: { kind: "goal", state: { schema: 1, status: "idle" } } },
    { name: "an unknown state is dropped", frame: notify('VUND_STUDIO_GOAL_STATE:{"schema":1,"status":"dancing","id":"g","objective":"o"}'), want: { kind: "ignore" } },
    { name: "another schema is dropped", frame: notify('VUND_STUDIO_GOAL_STATE:{"schema":2,"status":"idle"}'), want: { kind: "ignore" } },
    { name: "broken JSON is dropped", frame: notify("VUND_STUDIO_GOAL_STATE:{"), want: { kind: "ignore" } },
    { name: "an ordinary notice is not the goal's", frame: notify("Objetivo pausado."), want: null },
    { name: "a select is not the goal's", frame: { type: "extension_ui_request", id: "1", method: "select", message: "VUND_STUDIO_GOAL_STATE:{}" }, want: null },
    { name: "an agent frame is not the goal's", frame: { type: "agent_end" }, want: null },
    {
      name: "a browser request carries its id and address",
      frame: notify('TARVO_BROWSER_OPEN:{"schema":1,"id":"ns:call-1","url":"http://127.0.0.1:5173/"}'),
      want: { kind: "browser", request: { schema: 1, id: "ns:call-1", url: "http://127.0.0.1:5173/" } },
    },
    {
      name: "a browser request for another scheme is refused",
      frame: notify('TARVO_BROWSER_OPEN:{"schema":1,"id":"a","url":"file:///etc/passwd"}'),
      want: { kind: "refused", text: "O agente pediu para abrir um endereço que o Tarvo não abre: file:///etc/passwd" },
    },
    { name: "a browser request with credentials is refused", frame: notify('TARVO_BROWSER_OPEN:{"schema":1,"id":"a","url":"http://u:p@h/"}'), want: { kind: "refused", text: "O agente pediu para abrir um endereço que o Tarvo não abre: http://u:p@h/" } },
    { name: "a browser request without an id is dropped", frame: notify('TARVO_BROWSER_OPEN:{"schema":1,"url":"http://h/"}'), want: { kind: "ignore" } },
  ];
  for (const row of table) it(row.name, () => expect(readGoalFrame(row.frame)).toEqual(row.want));

  it("reads a stored goal, keeping only well-formed parts", () => {
    const read = readGoalFrame(notify("VUND_STUDIO_GOAL_STATE:" + JSON.stringify(stored)));
    expect(read?.kind).toBe("goal");
    const g = (read as { state: GoalRecord }).state;
    expect(g.status).toBe("validation-failed");
    expect(g.evidence).toEqual(["e"]);
    expect(g.validators).toEqual(["npm test"]);
    expect(g.validation?.results).toEqual([stored.validation.results[0]]);
    expect(g.delegationsUsed).toBe(0);
    expect("idempotencyKeys" in g).toBe(false);
    expect([g.builder, g.parallelBatch]).toEqual([undefined, undefined]);
  });

  it("reads the Builder record and the last batch, and which batch the goal waits for", () => {
    const builder = { enabled: true, maxRounds: 2, roundsUsed: 1, lastGate: "changes-required", roster: [{ id: "dev", role: "implementation", scope: ["src", 1] }, 7] };
    const batch = { status: "done", requestedAt: 1700000000001, taskIds: ["t1", "t2"], recoveryRequired: true, tasks: [] };
    const read = readGoalFrame(notify("VUND_STUDIO_GOAL_STATE:" + JSON.stringify({ ...stored, status: "paused", builder, parallelBatch: batch })));
    const g = (read as { state: GoalRecord }).state;
    expect(g.builder).toEqual({ maxRounds: 2, roundsUsed: 1, lastGate: "changes-required", roster: [{ id: "dev", role: "implementation", model: undefined, thinking: undefined, scope: ["src"] }] });
    expect(g.parallelBatch).toEqual({ status: "done", requestedAt: 1700000000001, taskIds: ["t1", "t2"], recoveryRequired: true });
    expect(awaitedBatch(g)).toEqual({ goalId: "g1", requestedAt: 1700000000001 });
    const settled = { ...g, parallelBatch: { ...g.parallelBatch!, recoveryRequired: false } };
    expect([awaitedBatch(settled), awaitedBatch({ ...settled, parallelBatch: { ...settled.parallelBatch, status: "pending-host" } })]).toEqual([null, { goalId: "g1", requestedAt: 1700000000001 }]);
    expect(awaitedBatch(null)).toBe(null);
  });
});

describe("goalWait", () => {
  it.each([
    ["a report", goal("active"), true, true, null],
    ["no goal reported", null, false, false, null],
    ["no agent", undefined, false, true, "no-agent"],
    ["asked, within the bound", undefined, true, false, "waiting"],
    ["asked, past the bound", undefined, true, true, "silent"],
  ] as const)("%s", (_, g, running, silent, wait) => expect(goalWait(g, running, silent)).toBe(wait));
});

describe("goalActions", () => {
  const table: [GoalStatus, boolean, string[]][] = [
    ["active", true, ["pause", "stop"]],
    ["paused", true, ["resume", "stop"]],
    ["blocked", false, ["stop"]],
    ["budget-limited", false, ["stop"]],
    ["stopped", true, []],
    ["complete-pending-validation", true, ["validate"]],
    ["complete-pending-validation", false, ["confirm-manual"]],
    ["validation-running", true, ["stop-validation"]],
    ["validation-failed", true, ["validate"]],
    ["validation-stale", true, ["validate"]],
    ["validated", true, ["validate"]],
    ["manual-confirmed", false, []],
  ];
  for (const [status, validators, want] of table)
    it(`${status}${validators ? " with validators" : ""}: ${want.join(", ") || "none"}`, () =>
      expect(goalActions(goal(status, validators ? { validators: ["npm test"] } : {}))).toEqual(want));

  it("starts over only when nothing runs, asking first over an unfinished goal", () => {
    expect([canStart(null), canStart(goal("active")), canStart(goal("validation-running")), canStart(goal("paused"))]).toEqual([true, false, false, true]);
    expect([replacesUnfinished(goal("paused")), replacesUnfinished(goal("validated")), replacesUnfinished(null)]).toEqual([true, false, false]);
  });
});

// The extension's own reading of the argument text proves the prompt.
type Extension = {
  parseStudioGoalArgs(text: string): { action: string; argument: string; idem: string | null };
  optionOf(argument: string, ...names: string[]): string | null;
  decodeBase64Option(value: string | null): string | null;
};

// The command reads its words; the option words are read by a module of their own.
async function extensionReader(modules: string): Promise<Extension> {
  const { parseStudioGoalArgs } = await import(/* @vite-ignore */ modules + "goalCommands.mjs");
  const { optionOf, decodeBase64Option } = await import(/* @vite-ignore */ modules + "goalOptions.mjs");
  return { parseStudioGoalArgs, optionOf, decodeBase64Option } as Extension;
}

describe("commands", () => {
  let ext: Extension;
  const extension = async () => ext;
  // Loading the extension's modules takes a while on a busy machine.
  beforeAll(async () => {
    const modules = new URL("../../../resources/node/extensions/", import.meta.url).href;
    ext = await extensionReader(modules);
  }, 60_000);

  it("a start carries every text intact, however it is written", async () => {
    const { parseStudioGoalArgs, optionOf, decodeBase64Option } = await extension();
    const form = { programId: "", objective: "  Ação --max=9 com ç e 😀\nsegunda linha ", criteria: "Testes ~ passam", validators: "# c\nnpm test\n\nnode --test", maxContinuations: 0, maxMinutes: 500, team: DEFAULT_TEAM };
    const prompt = startCommand(form, "k-1");
    expect(prompt.startsWith("/studio-goal start ")).toBe(true);
    const args = parseStudioGoalArgs(prompt.slice("/studio-goal ".length));
    expect([args.action, args.idem]).toEqual(["start", "k-1"]);
    expect(decodeBase64Option(optionOf(args.argument, "objective64"))).toBe("Ação --max=9 com ç e 😀\nsegunda linha");
    expect(decodeBase64Option(optionOf(args.argument, "criteria64"))).toBe("Testes ~ passam");
    expect(decodeBase64Option(optionOf(args.argument, "validators64"))).toBe("npm test\nnode --test");
    expect([optionOf(args.argument, "max"), optionOf(args.argument, "max-time")]).toEqual(["1", "7200"]);
  });

  it("a program start names the program and carries the objective and validators", async () => {
    const { parseStudioGoalArgs, optionOf, decodeBase64Option } = await extension();
    const prompt = programStartCommand({ ...EMPTY_FORM, programId: "review-flow", objective: " Revisar --x ", validators: "npm test" }, "k-2");
    const args = parseStudioGoalArgs(prompt.slice("/studio-goal ".length));
    expect([args.action, args.idem, args.argument.split(" ").slice(0, 2)]).toEqual(["program", "k-2", ["start", "review-flow"]]);
    expect(decodeBase64Option(optionOf(args.argument, "objective64"))).toBe("Revisar --x");
    expect(decodeBase64Option(optionOf(args.argument, "validators64"))).toBe("npm test");
    expect(programStartCommand({ ...EMPTY_FORM, programId: "p", objective: "X" }, "k")).toBe(`/studio-goal program start p --objective64=${btoa("X")} --idem=k`);
  });

  it("a start without criteria or validators sends neither", () => {
    const prompt = startCommand({ ...EMPTY_FORM, objective: "X" }, "k");
    expect(prompt).not.toMatch(/criteria64|validators64/);
    expect(prompt).toMatch(/--max=4 --max-time=1800 --idem=k$/);
  });

  it("an action carries its key", async () => {
    const { parseStudioGoalArgs } = await extension();
    expect(parseStudioGoalArgs(actionCommand("stop-validation", "abc").slice(13))).toEqual({ action: "stop-validation", argument: "", idem: "abc" });
    expect(actionCommand("status")).toBe("/studio-goal status");
  });

  it("budgets are clamped as the extension clamps them", () => {
    expect(budgets({ ...EMPTY_FORM, maxContinuations: 99, maxMinutes: 0 })).toEqual({ maxContinuations: 8, maxSeconds: 60 });
    expect(budgets({ ...EMPTY_FORM, maxContinuations: NaN, maxMinutes: NaN })).toEqual({ maxContinuations: 4, maxSeconds: 1800 });
  });

  const problems: [string, Partial<typeof EMPTY_FORM>, string | null][] = [
    ["blank objective", { objective: "  " }, "Descreva o objetivo."],
    ["long objective", { objective: "x".repeat(8001) }, "O objetivo passa de 8000 caracteres."],
    ["six validators", { objective: "x", validators: "a\nb\nc\nd\ne\nf" }, "Configure no máximo 5 comandos de validação."],
    ["five validators and comments", { objective: "x", validators: "# a\na\nb\nc\nd\ne" }, null],
    ["program id that is not one", { objective: "x", programId: "x --validators64=bnBt" }, "Este programa não pode ser executado: o nome da sua pasta não é um id de programa válido."],
  ];
  for (const [name, change, want] of problems) it(`form: ${name}`, () => expect(formProblem({ ...EMPTY_FORM, ...change })).toBe(want));
});

describe("a Builder team at start", () => {
  // Loading the extension's modules takes a while on a busy machine.
  it("travels as a team the extension accepts", { timeout: 60_000 }, async () => {
    const modules = new URL("../../../resources/node/extensions/", import.meta.url).href;
    const { parseStudioGoalArgs, optionOf, decodeBase64Option } = await extensionReader(modules);
    const plan = await import(/* @vite-ignore */ modules + "goalParallelPlan.mjs");
    const team = {
      enabled: true,
      maxRounds: 3,
      members: [
        { ...member("dev", "backend", " Implemente a API. "), model: " openai/gpt-x ", scope: "src/api, ./src/db\n" },
        { ...member("qa", "testing", "Teste."), thinking: "high" },
      ],
    };
    const prompt = startCommand({ ...EMPTY_FORM, objective: "X", team }, "k");
    const args = parseStudioGoalArgs(prompt.slice("/studio-goal ".length));
    const normal = plan.normalizeBuilderConfig(JSON.parse(decodeBase64Option(optionOf(args.argument, "builder64")) ?? ""));
    expect(normal.ok && normal.maxRounds).toBe(3);
    expect(normal.tasks.map((t: Record<string, unknown>) => [t.id, t.role, t.model, t.thinking, t.scope, t.objective])).toEqual([
      ["dev", "backend", "openai/gpt-x", "auto", ["src/api", "./src/db"], "Implemente a API."],
      ["qa", "testing", undefined, "high", undefined, "Teste."],
    ]);
    expect(startCommand({ ...EMPTY_FORM, objective: "X" }, "k")).not.toMatch(/builder64/);
    expect(formProblem({ ...EMPTY_FORM, objective: "X", team: { ...team, members: team.members.slice(0, 1) } })).toBe("O Builder precisa de 2 a 6 participantes.");
  });

}, 60_000);

describe("display", () => {
  it("counts the running interval only while active", () => {
    expect(activeSeconds(goal("active", { elapsedSeconds: 10, activeSince: 1000 }), 6500)).toBe(15);
    expect(activeSeconds(goal("paused", { elapsedSeconds: 10, activeSince: 1000 }), 6500)).toBe(10);
  });

  it("names each validator's outcome", () => {
    const r = { command: "npm test", exitCode: 0 as number | null, timedOut: false, aborted: false, durationMs: 1, output: "" };
    expect([resultText(r), resultText({ ...r, exitCode: 2 }), resultText({ ...r, exitCode: null, timedOut: true }), resultText({ ...r, exitCode: null, aborted: true }), resultText({ ...r, exitCode: null })]).toEqual([
      ["passou", "ok"],
      ["saiu com 2", "failed"],
      ["tempo esgotado", "failed"],
      ["interrompido", "failed"],
      ["não iniciou", "failed"],
    ]);
  });
});
