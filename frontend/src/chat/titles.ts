// A session's title from its first prompt, until the agent names it.
export const DEFAULT_SESSION_TITLE = "Nova sessão";
const LIMIT = 60;

export function titleFromPrompt(prompt: string): string | null {
  return oneLine(prompt);
}

// The agent's name for a session, held to the same one short line: it is
// stored in the catalog and listed in the sidebar, and the agent's output
// is no more trusted than a prompt.
export function agentTitle(text: string): string | null {
  return oneLine(text);
}

function oneLine(text: string): string | null {
  const line = text
    .split("\n")
    .map((l) => l.replace(/\s+/g, " ").trim())
    .find((l) => l !== "");
  if (!line) return null;
  return line.length > LIMIT ? `${line.slice(0, LIMIT - 1).trimEnd()}…` : line;
}

// The agent's title replaces only a title nobody chose: the default one, or
// the one taken from the first prompt.
export function takesAgentTitle(current: string, fromPrompt: string | null): boolean {
  return current === DEFAULT_SESSION_TITLE || (fromPrompt !== null && current === fromPrompt);
}
