// The conversation as plain text for a history summary: one block per
// message ("Usuário:", "Assistente:", tool results in short), newest kept
// whole when the text must be cut to the summary's 2 MiB limit.
import type { StoredMessage } from "../client/catalog_types";

export const SUMMARY_PROMPT_LIMIT = 2 * 1024 * 1024;

function textOf(content: unknown): string {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  return content
    .map((part) => {
      if (!part || typeof part !== "object") return "";
      const p = part as Record<string, unknown>;
      if (p.type === "text" && typeof p.text === "string") return p.text;
      if (p.type === "toolCall") return `[ferramenta ${String(p.name ?? "")}: ${JSON.stringify(p.arguments ?? null)}]`;
      if (p.type === "image") return "[imagem]";
      return "";
    })
    .filter(Boolean)
    .join("\n");
}

const ROLE: Record<string, string> = { user: "Usuário", assistant: "Assistente", toolResult: "Resultado de ferramenta", decision: "Decisão do usuário" };

export function transcript(messages: StoredMessage[], limit = SUMMARY_PROMPT_LIMIT): string {
  const encoder = new TextEncoder();
  const blocks: string[] = [];
  let size = 0;
  for (let i = messages.length - 1; i >= 0; --i) {
    const m = messages[i];
    if (!m || typeof m !== "object") continue;
    let text = textOf(m.content).trim();
    if (!text) continue;
    if (m.role === "toolResult" && text.length > 2000) text = text.slice(0, 2000) + "…";
    const block = `${ROLE[m.role] ?? m.role}:\n${text}`;
    const bytes = encoder.encode(block).length + 2;
    if (size + bytes > limit) break;
    blocks.push(block);
    size += bytes;
  }
  return blocks.reverse().join("\n\n");
}
