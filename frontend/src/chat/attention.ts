// What a chat's agent is doing that the user may need to know from afar:
// a question waiting for the user, a turn running, a Builder batch running,
// or the agent gone. The chat's chip and its session's sidebar row say it.
//
//   attentionOf({ chip: "ready", running: false, waiting: 1, batchRunning: false })   // "approval"

export type Attention = "approval" | "running" | "builder" | "ended";

export interface AgentActivity {
  // The agent's status (the chat's chip kind: "ready", "exited", …).
  chip: string;
  running: boolean;
  // Questions of the agent waiting for the user.
  waiting: number;
  batchRunning: boolean;
}

export const ATTENTION_TEXT: Record<Attention, string> = {
  approval: "Aguardando aprovação",
  running: "Respondendo…",
  builder: "Builder em execução",
  ended: "Agente encerrado",
};

// The one thing most worth saying, or null when nothing is under way.
export function attentionOf(a: AgentActivity): Attention | null {
  if (a.waiting > 0) return "approval";
  if (a.running && a.chip === "ready") return "running";
  if (a.batchRunning) return "builder";
  if (a.chip === "exited" || a.chip === "error") return "ended";
  return null;
}

// What the chat's chip says in place of the agent's status, or null to say
// the status: while a question waits, a turn runs or a batch runs (never
// "Pronto" then).
export function chipOverride(a: AgentActivity): [Attention, string] | null {
  const attention = attentionOf(a);
  return attention && attention !== "ended" ? [attention, ATTENTION_TEXT[attention]] : null;
}
