// The window's own prompts to the agent (a panel asking the goal extension
// for its state) are not the user's: they and what the agent answers them
// stay out of the conversation. An extension that knows the command answers
// with a notification and no turn; an agent without it takes the words as a
// message and runs a turn, which comes right after its answer to the prompt
// frame. That turn is kept out too, as far as it can be told apart: only
// when it starts before anything else comes, the user has sent nothing
// meanwhile, and it starts within QUIET_TURN_MS of the answer.
//
//   let q = quietExpecting(idle, "id-1");
//   [q, kept] = quietTake(q, { type: "response", command: "prompt", id: "id-1" }, now);  // kept false
//   [q, kept] = quietTake(q, { type: "agent_start" }, now);                              // kept false

export const QUIET_TURN_MS = 3000;

export interface QuietState {
  // Ids of the window's own prompt frames not answered yet.
  pending: readonly string[];
  // When the last of them was answered, while its turn may still come.
  answeredAt: number | null;
  // Inside the turn that answers one of them.
  inside: boolean;
}

export const quietIdle: QuietState = { pending: [], answeredAt: null, inside: false };

export function quietExpecting(state: QuietState, id: string): QuietState {
  return { ...state, pending: [...state.pending, id] };
}

// The user sent a prompt: a turn that starts now is the user's.
export function quietUserSent(state: QuietState): QuietState {
  return state.answeredAt === null ? state : { ...state, answeredAt: null };
}

type Frame = Record<string, unknown> | null | undefined;

// Whether the frame goes on to the conversation (true) or is the window's
// own exchange (false), with the state after it.
export function quietTake(state: QuietState, frame: Frame, now: number): [QuietState, boolean] {
  const type = frame && typeof frame === "object" ? frame.type : undefined;
  if (state.inside) return [type === "agent_end" ? { ...state, inside: false } : state, false];
  if (type === "response" && frame?.command === "prompt" && state.pending.includes(String(frame.id))) {
    return [{ ...state, pending: state.pending.filter((id) => id !== String(frame.id)), answeredAt: frame.success === false ? null : now }, false];
  }
  if (state.answeredAt === null) return [state, true];
  const fresh = now - state.answeredAt <= QUIET_TURN_MS;
  if (type === "agent_start" && fresh) return [{ ...state, answeredAt: null, inside: true }, false];
  return [{ ...state, answeredAt: null }, true];
}
