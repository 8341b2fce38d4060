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
// The words found per session and its last change, for the query asked: a
// listing again (after every turn) reads only the sessions that changed.
let cachedQuery = "";
const cache = new Map<string, string | null>();

async function findSnippets(): Promise<void> {
  const mine = ++round;
  const query = filter.value.query.trim();
  if (!query) {
    if (snippets.value.size) snippets.value = new Map();
    return;
  }
  const lower = query.toLowerCase();
  const sessions = (catalog.value?.projects ?? []).flatMap((p) => p.sessions).filter((s) => !s.title.toLowerCase().includes(lower)).slice(0, MOST);
  if (query !== cachedQuery) {
    cache.clear();
    cachedQuery = query;
  }
  const found = new Map<string, string>();
  for (const session of sessions) {
    const key = `${session.id}:${session.updatedAt}:${session.messageCount}`;
    if (!cache.has(key)) {
      const messages = await api.loadMessages(session.id).catch(() => []);
      if (mine !== round) return;
      cache.set(key, snippetOf(messages, query));
    }
    const snippet = cache.get(key);
    if (snippet) found.set(session.id, snippet);
  }
  snippets.value = found;
}

catalog.subscribe(() => void findSnippets());
