// What the agent's search answered, in words for a new user: whether no agent
// was found at all (and where it looked), and whether the binary that would
// run is the one the user configured.
//
//   agentNotFound(startError)?.probes   // ["não foi possível executar vund: …", …]
//   probeVerdict("/opt/vund", probe)     // { kind: "fallback", configured: "/opt/vund", binary: "vund", … }
import type { VundProbe } from "../client/agent_types";
import { ERROR_CODES } from "../client/error_codes";

const { prefixes: [INTRO], joins: PROBE_SEPARATOR } = ERROR_CODES.vund_not_found;
// The text's first sentence, which a shorter form of the failure also begins with.
const NOT_FOUND = INTRO.slice(0, INTRO.indexOf(".") + 1);

// The search's failure, split into the places it probed; null for any other
// error (a start that failed for another reason).
export function agentNotFound(error: string | null | undefined): { probes: string[] } | null {
  if (!error || !error.startsWith(NOT_FOUND)) return null;
  const rest = error.startsWith(INTRO) ? error.slice(INTRO.length) : error.slice(NOT_FOUND.length).trim();
  return { probes: rest ? rest.split(PROBE_SEPARATOR) : [] };
}

export type ProbeVerdict =
  | { kind: "found"; binary: string; version: string }
  | { kind: "fallback"; configured: string; binary: string; version: string }
  | { kind: "missing"; probes: string[]; error: string };

// The probe of the configured path (blank: none). The search falls back to
// the other places when the configured path does not answer, so a found
// binary that is not the configured one means the configured one was not
// found.
export function probeVerdict(configured: string, probe: VundProbe): ProbeVerdict {
  if (!probe.available || !probe.binary) {
    const error = probe.error ?? "";
    return { kind: "missing", probes: agentNotFound(error)?.probes ?? [], error };
  }
  const version = probe.version ?? "";
  const wanted = configured.trim();
  if (wanted && wanted !== probe.binary) return { kind: "fallback", configured: wanted, binary: probe.binary, version };
  return { kind: "found", binary: probe.binary, version };
}

export interface FoundAgent {
  binary: string;
  version: string;
}

// The agent a probe would run, or null when it found none.
export function foundAgentOf(verdict: ProbeVerdict): FoundAgent | null {
  return verdict.kind === "missing" ? null : { binary: verdict.binary, version: verdict.version };
}

export type FirstRunState =
  // No agent anywhere: where it looked, and the ways to get one.
  | { kind: "missing"; probes: string[] }
  // Found since (Settings, an install) but not started for this chat yet.
  | { kind: "found"; agent: FoundAgent }
  // Found, and the chat's agent starting or ready, with the refused prompt
  // still in the prompt box.
  | { kind: "starting" }
  | { kind: "ready" };

export interface FirstRunInput {
  startError: string | null;
  // The chat's agent status (its chip kind).
  chip: string;
  agentRunning: boolean;
  // A prompt was refused for want of an agent, and the prompt box holds it.
  promptKept: boolean;
  found: FoundAgent | null;
}

// What the chat's first-run card shows, or null for no card: it follows the
// agent from not found to found, starting and ready.
export function firstRunState(input: FirstRunInput): FirstRunState | null {
  const missing = agentNotFound(input.startError);
  if (missing && !input.agentRunning && input.chip !== "starting") return input.found ? { kind: "found", agent: input.found } : { kind: "missing", probes: missing.probes };
  if (!input.promptKept) return null;
  if (input.chip === "starting") return { kind: "starting" };
  if (input.agentRunning && input.chip === "ready") return { kind: "ready" };
  return null;
}
