// The message bridge with an embedded code-map page. The page comes from the
// project's own folder, so a repository can supply it: everything it posts is
// read as a request the user confirms (never run on its own), and only
// messages of exactly the page's shape are read at all.

export type MapRequest =
  | { type: "open-file"; path: string; line: number }
  | { type: "ask-agent"; prompt: string }
  | { type: "build" | "fix"; title: string; prompt: string }
  | { type: "update" };

/** What the user is asked to confirm, and what confirming does. */
export type MapAction =
  | { kind: "open-editor"; path: string; line: number; question: string }
  | { kind: "fill-prompt"; text: string; question: string }
  | { kind: "offer-generation"; question: string };

/** The out-of-date report the workspace sends to the page. */
export type StaleMessage = { source: "tarvo"; type: "stale"; changedFiles: number; commits: number };

const MAX_PROMPT = 20_000;
const MAX_TITLE = 200;
const MAX_PATH = 4_096;

const isText = (v: unknown, max: number): v is string => typeof v === "string" && v.trim() !== "" && v.length <= max;

// A path inside the project, as the map writes it: relative, no climbing out, no control characters.
function projectPath(v: unknown): string | null {
  if (!isText(v, MAX_PATH)) return null;
  if (v.startsWith("/") || v.startsWith("\\") || /^[A-Za-z]:/.test(v) || /[\u0000-\u001f]/.test(v)) return null;
  if (v.split(/[\\/]/).some((part) => part === "..")) return null;
  return v;
}

function exactKeys(o: Record<string, unknown>, keys: string[]): boolean {
  const own = Object.keys(o).sort();
  return own.length === keys.length && [...keys].sort().every((k, i) => own[i] === k);
}

/** The page's message as a request, or null when it is not exactly one. */
export function readMapMessage(data: unknown): MapRequest | null {
  if (typeof data !== "object" || data === null || Array.isArray(data)) return null;
  const o = data as Record<string, unknown>;
  if (o.source !== "orvix" || o.version !== 1) return null;
  const base = ["source", "version", "type"];
  switch (o.type) {
    case "open-file": {
      const path = projectPath(o.path);
      if (!path) return null;
      if (exactKeys(o, [...base, "path"])) return { type: "open-file", path, line: 1 };
      const line = o.line;
      if (!exactKeys(o, [...base, "path", "line"]) || typeof line !== "number" || !Number.isInteger(line) || line < 2) return null;
      return { type: "open-file", path, line };
    }
    case "ask-agent":
      return exactKeys(o, [...base, "prompt"]) && isText(o.prompt, MAX_PROMPT) ? { type: "ask-agent", prompt: o.prompt } : null;
    case "build":
    case "fix":
      return exactKeys(o, [...base, "title", "prompt"]) && isText(o.title, MAX_TITLE) && isText(o.prompt, MAX_PROMPT)
        ? { type: o.type, title: o.title, prompt: o.prompt }
        : null;
    case "update":
      return exactKeys(o, base) ? { type: "update" } : null;
    default:
      return null;
  }
}

/** What confirming a request does, with the question put to the user first. */
export function actionFor(request: MapRequest): MapAction {
  switch (request.type) {
    case "open-file":
      return { kind: "open-editor", path: request.path, line: request.line, question: `O mapa pede para abrir ${request.path}${request.line > 1 ? ` na linha ${request.line}` : ""} no editor. Abrir?` };
    case "ask-agent":
      return { kind: "fill-prompt", text: request.prompt, question: "O mapa preparou uma pergunta para o agente. Colocar no campo do chat para você revisar e enviar?" };
    case "build":
    case "fix":
      return { kind: "fill-prompt", text: request.prompt, question: `O mapa preparou o pedido "${request.title}". Colocar no campo do chat para você revisar e enviar?` };
    case "update":
      return { kind: "offer-generation", question: "O mapa pede para ser atualizado. Gerar o mapa de novo agora?" };
  }
}

/** The report sent to the page from the map's status: null stale counts say nothing changed. */
export function staleMessage(stale: { changedFiles: number; commits: number } | null): StaleMessage {
  const count = (n: number) => (Number.isFinite(n) && n > 0 ? Math.floor(n) : 0);
  return { source: "tarvo", type: "stale", changedFiles: count(stale?.changedFiles ?? 0), commits: count(stale?.commits ?? 0) };
}

/** The page's address with the embedding marker the page looks for. */
export function embeddedUrl(pageUrl: string): string {
  const url = new URL(pageUrl);
  url.searchParams.set("embed", "tarvo");
  return url.toString();
}
