// What the agent's search answered, in words for a new user: whether no agent
// was found at all (and where it looked), and whether the binary that would
// run is the one the user configured.
//
//   agentNotFound(startError)?.probes   // ["não foi possível executar vund: …", …]
//   probeVerdict("/opt/vund", probe)     // { kind: "fallback", configured: "/opt/vund", binary: "vund", … }
import type { VundProbe } from "../client/agent_types";

const NOT_FOUND = "Vund não encontrado.";
const INTRO = "Vund não encontrado. Instale @olvane/zevo-coding-agent ou informe o caminho do binário. ";

// The search's failure, split into the places it probed; null for any other
// error (a start that failed for another reason).
export function agentNotFound(error: string | null | undefined): { probes: string[] } | null {
  if (!error || !error.startsWith(NOT_FOUND)) return null;
  const rest = error.startsWith(INTRO) ? error.slice(INTRO.length) : error.slice(NOT_FOUND.length).trim();
  return { probes: rest ? rest.split(" | ") : [] };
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
