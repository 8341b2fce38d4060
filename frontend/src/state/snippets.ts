// Search hits inside conversations: for a sidebar query, the sessions whose
// title does not show the match get the words of their conversation that
// do. Read after each listing, for the first sessions listed only.
import { signal } from "@preact/signals";
import { api } from "../client/api";
import { snippetOf } from "../catalog/rows";
import { catalog, filter } from "./app";

export const snippets = signal<ReadonlyMap<string, string>>(new Map());
const MOST = 30;
let round = 0;

async function findSnippets(): Promise<void> {
  const mine = ++round;
  const query = filter.value.query.trim();
  if (!query) {
    if (snippets.value.size) snippets.value = new Map();
    return;
  }
  const lower = query.toLowerCase();
  const sessions = (catalog.value?.projects ?? []).flatMap((p) => p.sessions).filter((s) => !s.title.toLowerCase().includes(lower)).slice(0, MOST);
  const found = new Map<string, string>();
  for (const session of sessions) {
    const messages = await api.loadMessages(session.id).catch(() => []);
    if (mine !== round) return;
    const snippet = snippetOf(messages, query);
    if (snippet) found.set(session.id, snippet);
  }
  snippets.value = found;
}

catalog.subscribe(() => void findSnippets());
