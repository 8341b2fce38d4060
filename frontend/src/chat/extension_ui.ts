// The agent's extension prompts and its title frames, as the chat handles
// them: a select (or a yes/no question) waits for the user's pick and the
// answer goes back as a frame; a notice is shown; a title names the session.
// Prompts that the window cannot show are refused at once, so that the
// agent never waits for an answer nobody can give.
//
//   readUiFrame({ type: "extension_ui_request", id: "7", method: "select", title: "Permitir?", options: ["Sim", "Não"] })
//   // { kind: "prompt", request: { id: "7", title: "Permitir?", options: ["Sim", "Não"], safe: 1, confirm: false } }
//   uiAnswer(request, 0)   // { type: "extension_ui_response", id: "7", value: "Sim" }

import { agentTitle } from "./titles";

export interface UiPrompt {
  id: string;
  title: string;
  message: string | null;
  options: string[];
  // The option that the prompt focuses first: the least destructive one.
  safe: number;
  // A yes/no question (answered with `confirmed`), not a pick of a text.
  confirm: boolean;
}

export type UiFrame =
  | { kind: "prompt"; request: UiPrompt }
  | { kind: "notify"; level: "info" | "warning" | "error"; text: string }
  | { kind: "title"; title: string }
  | { kind: "refuse"; id: string }
  | { kind: "ignore" };

const YES = "Sim";
const NO = "Não";
// Refusals first, then anything that is not a lasting grant.
const REFUSAL = /^(negar|recusar|não|nao|cancelar|deny|no|cancel|abort)/i;
const LASTING = /sempre|always|todos|todas|\ball\b/i;

export function safestOption(options: string[]): number {
  const refusal = options.findIndex((o) => REFUSAL.test(o.trim()));
  if (refusal >= 0) return refusal;
  const passing = options.findIndex((o) => !LASTING.test(o));
  return passing >= 0 ? passing : 0;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

function titleFrame(value: unknown): UiFrame {
  const title = agentTitle(text(value));
  return title ? { kind: "title", title } : { kind: "ignore" };
}

function request(frame: Record<string, unknown>): UiFrame {
  const id = typeof frame.id === "string" || typeof frame.id === "number" ? String(frame.id) : "";
  switch (frame.method) {
    case "select": {
      const options = Array.isArray(frame.options) ? frame.options.filter((o): o is string => typeof o === "string") : [];
      if (!id || options.length === 0) return id ? { kind: "refuse", id } : { kind: "ignore" };
      return { kind: "prompt", request: { id, title: text(frame.title), message: null, options, safe: safestOption(options), confirm: false } };
    }
    case "confirm":
      if (!id) return { kind: "ignore" };
      return { kind: "prompt", request: { id, title: text(frame.title), message: text(frame.message) || null, options: [YES, NO], safe: 1, confirm: true } };
    case "notify": {
      const level = frame.notifyType === "warning" || frame.notifyType === "error" ? frame.notifyType : "info";
      return text(frame.message) ? { kind: "notify", level, text: text(frame.message) } : { kind: "ignore" };
    }
    case "setTitle":
      return titleFrame(frame.title);
    case "input":
    case "editor":
      return id ? { kind: "refuse", id } : { kind: "ignore" };
    default:
      // Status lines, widgets and the editor's text have no place here.
      return { kind: "ignore" };
  }
}

// The frame as an extension prompt or a title, or null for every other frame.
export function readUiFrame(frame: unknown): UiFrame | null {
  if (!frame || typeof frame !== "object" || Array.isArray(frame)) return null;
  const f = frame as Record<string, unknown>;
  if (f.type === "title") return titleFrame(f.title);
  if (f.type === "extension_ui_request") return request(f);
  return null;
}

// The frame that answers a prompt: the option picked, or null for none
// (the prompt dismissed, or the agent gone).
export function uiAnswer(prompt: UiPrompt, picked: number | null): Record<string, unknown> {
  const base = { type: "extension_ui_response", id: prompt.id };
  if (picked === null || picked < 0 || picked >= prompt.options.length) return { ...base, cancelled: true };
  if (prompt.confirm) return { ...base, confirmed: prompt.options[picked] === YES };
  return { ...base, value: prompt.options[picked] };
}

// The conversation's line for one answered question: what was asked and
// what the user answered (nothing picked: refused).
export function decisionLine(prompt: UiPrompt, picked: number | null): string {
  const asked = [prompt.title || "O agente perguntou", prompt.message].filter(Boolean).join(" ");
  const answered = picked === null || picked < 0 || picked >= prompt.options.length ? "recusado, sem escolha" : prompt.options[picked];
  return `${asked} — Resposta: ${answered}`;
}

export function uiRefusal(id: string): Record<string, unknown> {
  return { type: "extension_ui_response", id, cancelled: true };
}
