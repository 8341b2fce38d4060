// The pipeline programs a chat's goal can run, as the goal panel offers them.
import type { PipelineProgramEntry } from "../client/pipelines_types";

// An id the agent runs a program by: 1 to 64 lowercase letters, digits and
// "-", beginning and ending with a letter or digit. An entry's id is its
// folder's name, which a project may choose; only one of this form is sent
// as a word of the agent's command, where blanks would add options to it.
const PROGRAM_ID = /^[a-z0-9](?:[a-z0-9-]{0,62}[a-z0-9])?$/;

export function isProgramId(id: string): boolean {
  return PROGRAM_ID.test(id);
}

// The programs the goal panel offers for a chat: the project's copy of an id
// before the user's, since that is the copy the agent runs.
export function runnablePrograms(entries: PipelineProgramEntry[]): PipelineProgramEntry[] {
  const byId = new Map<string, PipelineProgramEntry>();
  for (const entry of entries) {
    if (!isProgramId(entry.id)) continue;
    const kept = byId.get(entry.id);
    if (!kept || (kept.scope === "user" && entry.scope === "project")) byId.set(entry.id, entry);
  }
  return entries.filter((entry) => byId.get(entry.id) === entry);
}
