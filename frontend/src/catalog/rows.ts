// What a session row says besides its title: when it last had activity, and
// for a search that matched inside the conversation, the matching words.
//
//   activityText(Date.now() - 5 * 60_000, Date.now())   // "há 5 min"
//   snippetOf(messages, "checkpoint")                     // "…o checkpoint foi restaurado…"
import type { StoredMessage } from "../client/catalog_types";

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

export function activityText(at: number, now: number): string {
  const age = now - at;
  if (age < MINUTE) return "agora";
  if (age < HOUR) return `há ${Math.floor(age / MINUTE)} min`;
  if (age < DAY) return `há ${Math.floor(age / HOUR)} h`;
  if (age < 2 * DAY) return "ontem";
  if (age < 7 * DAY) return `há ${Math.floor(age / DAY)} dias`;
  const date = new Date(at);
  const day = `${String(date.getDate()).padStart(2, "0")}/${String(date.getMonth() + 1).padStart(2, "0")}`;
  return date.getFullYear() === new Date(now).getFullYear() ? day : `${day}/${date.getFullYear()}`;
}

function textOf(message: StoredMessage): string {
  const content = message?.content;
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  return content.map((b) => (b && typeof b === "object" && (b as { type?: unknown }).type === "text" ? String((b as { text?: unknown }).text ?? "") : "")).join(" ");
}

const AROUND = 40;

// The words around the first match of the query in the conversation (case
// and accents as typed are ignored only for case), or null.
export function snippetOf(messages: StoredMessage[], query: string): string | null {
  const wanted = query.trim().toLowerCase();
  if (!wanted) return null;
  for (const message of messages) {
    const text = textOf(message).replace(/\s+/g, " ").trim();
    const at = text.toLowerCase().indexOf(wanted);
    if (at < 0) continue;
    // Whole words only at both cuts.
    let start = Math.max(0, at - AROUND);
    if (start > 0) start = Math.min(at, text.indexOf(" ", start) + 1 || at);
    let end = Math.min(text.length, at + wanted.length + AROUND);
    if (end < text.length) end = Math.max(at + wanted.length, text.lastIndexOf(" ", end));
    return `${start > 0 ? "…" : ""}${text.slice(start, end)}${end < text.length ? "…" : ""}`;
  }
  return null;
}
