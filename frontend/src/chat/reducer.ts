// The conversation view of one chat as a pure function of what happened:
// stored messages become view items (messagesToItems), and the agent's
// frames, in order, update the items and the messages that the turn adds
// (reduceFrames). Frames of kinds this view does not know stay visible in a
// compact raw form.
//
//   let view = fromMessages(await api.loadMessages(id));
//   view = withUserPrompt(view, "olá", Date.now());
//   view = reduceFrames(view, [frame1, frame2]);   // one copy per batch
//   view = reduceOwnedFrames(view, frames);         // no copy: the chat owns its view

import type { VundFrame } from "../client/agent_types";
import type { StoredMessage } from "../client/catalog_types";

export type ViewItem =
  | { kind: "user"; key: number; text: string; attachments: string[]; index: number }
  | { kind: "assistant"; key: number; text: string; thinking: string; streaming: boolean; error: string | null }
  | {
      kind: "tool";
      key: number;
      toolCallId: string;
      name: string;
      args: unknown;
      result: unknown;
      isError: boolean;
      running: boolean;
    }
  | { kind: "error"; key: number; text: string }
  | { kind: "notice"; key: number; text: string }
  | { kind: "raw"; key: number; frameType: string; text: string }
  // An image of the agent's own history: `source` is a URL for the <img>,
  // null while it loads, "error:" and the text when it could not be read.
  | { kind: "image"; key: number; ref: string; mimeType: string; source: string | null };

export interface ChatView {
  items: ViewItem[];
  // The conversation as it is saved (the agent's message shape).
  messages: StoredMessage[];
  // A turn is under way (between agent_start and agent_end).
  running: boolean;
  // Index in items of the assistant message being streamed, or -1.
  streaming: number;
  // The turn's assistant text when the agent ends without message_end.
  turnHadMessage: boolean;
  nextKey: number;
}

export const emptyView: ChatView = {
  items: [],
  messages: [],
  running: false,
  streaming: -1,
  turnHadMessage: false,
  nextKey: 1,
};

const RAW_LIMIT = 400;

function textOf(content: unknown): string {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  return content
    .filter((b): b is { type: string; text: string } => !!b && typeof b === "object" && (b as { type?: unknown }).type === "text" && typeof (b as { text?: unknown }).text === "string")
    .map((b) => b.text)
    .join("");
}

function thinkingOf(content: unknown): string {
  if (!Array.isArray(content)) return "";
  return content
    .filter((b) => b && typeof b === "object" && (b as { type?: unknown }).type === "thinking")
    .map((b) => String((b as { thinking?: unknown }).thinking ?? ""))
    .join("");
}

function attachmentsOf(content: unknown): string[] {
  if (!Array.isArray(content)) return [];
  return content
    .filter((b) => b && typeof b === "object" && (b as { type?: unknown }).type !== "text")
    .map((b) => String((b as { name?: unknown }).name ?? (b as { type?: unknown }).type ?? "anexo"));
}

function compact(value: unknown): string {
  let text: string;
  try {
    text = JSON.stringify(value) ?? String(value);
  } catch {
    text = String(value);
  }
  return text.length > RAW_LIMIT ? text.slice(0, RAW_LIMIT) + "…" : text;
}

// The stored conversation as view items.
// `firstKey`: the key of the first row (the rows' keys count up from it).
export function fromMessages(messages: StoredMessage[], firstKey = 1): ChatView {
  const view: ChatView = { ...emptyView, items: [], messages: [...messages], nextKey: firstKey };
  const toolIndex = new Map<string, number>();
  for (const [index, message] of messages.entries()) {
    if (!message || typeof message !== "object") {
      view.items.push({ kind: "raw", key: view.nextKey++, frameType: "mensagem", text: compact(message) });
      continue;
    }
    if (message.role === "user") {
      view.items.push({ kind: "user", key: view.nextKey++, text: textOf(message.content), attachments: attachmentsOf(message.content), index });
    } else if (message.role === "assistant") {
      const text = textOf(message.content);
      const error = typeof message.errorMessage === "string" ? message.errorMessage : null;
      if (text || error || thinkingOf(message.content)) {
        view.items.push({ kind: "assistant", key: view.nextKey++, text, thinking: thinkingOf(message.content), streaming: false, error });
      }
      if (Array.isArray(message.content)) {
        for (const block of message.content as Record<string, unknown>[]) {
          if (block && block.type === "toolCall") {
            const id = String(block.id ?? "");
            toolIndex.set(id, view.items.length);
            view.items.push({ kind: "tool", key: view.nextKey++, toolCallId: id, name: String(block.name ?? "ferramenta"), args: block.arguments ?? null, result: null, isError: false, running: false });
          }
        }
      }
    } else if (message.role === "toolResult") {
      const id = String(message.toolCallId ?? "");
      const at = toolIndex.get(id);
      const result = message.content ?? null;
      const isError = message.isError === true;
      if (at !== undefined) {
        const item = view.items[at];
        if (item.kind === "tool") view.items[at] = { ...item, result, isError };
      } else {
        view.items.push({ kind: "tool", key: view.nextKey++, toolCallId: id, name: String(message.toolName ?? "ferramenta"), args: null, result, isError, running: false });
      }
    } else if (message.role === DECISION_ROLE) {
      view.items.push({ kind: "notice", key: view.nextKey++, text: textOf(message.content) });
    } else {
      view.items.push({ kind: "raw", key: view.nextKey++, frameType: String(message.role), text: compact(message) });
    }
  }
  return view;
}

// The view of a whole conversation whose last messages were drawn first
// (`shown`, the view of those alone): the rows the two share at the end
// keep the keys they were drawn (and measured) with, so that nothing on
// screen is drawn again or moves; the earlier rows get keys of their own.
export function joinedView(shown: ChatView, messages: StoredMessage[]): ChatView {
  const view = fromMessages(messages, shown.nextKey);
  const drawn = shown.items;
  const items = view.items;
  for (let i = drawn.length - 1, j = items.length - 1; i >= 0 && j >= 0; i--, j--) {
    const a = drawn[i];
    const b = items[j];
    if (a.kind !== b.kind || (a.kind === "tool" && b.kind === "tool" && a.toolCallId !== b.toolCallId)) break;
    b.key = a.key;
  }
  return view;
}

export function userMessage(text: string, timestamp: number, attachments: StoredMessage["content"][] = []): StoredMessage {
  return { role: "user", content: [{ type: "text", text }, ...(attachments as unknown[])], timestamp };
}

// The user's prompt, before it is sent.
export function withUserPrompt(view: ChatView, message: StoredMessage): ChatView {
  return {
    ...view,
    items: [
      ...view.items,
      { kind: "user", key: view.nextKey, text: textOf(message.content), attachments: attachmentsOf(message.content), index: view.messages.length },
    ],
    messages: [...view.messages, message],
    nextKey: view.nextKey + 1,
    turnHadMessage: false,
  };
}

// The user's prompt taken back out (it never reached the agent): the
// conversation is as if it had not been sent; the rows after it keep theirs.
export function withoutUserPrompt(view: ChatView, message: StoredMessage): ChatView {
  const at = view.messages.lastIndexOf(message);
  if (at < 0) return view;
  const items: ViewItem[] = [];
  for (const item of view.items) {
    if (item.kind !== "user" || item.index < at) items.push(item);
    else if (item.index > at) items.push({ ...item, index: item.index - 1 });
  }
  return { ...view, items, messages: view.messages.filter((_, i) => i !== at) };
}

export function withNotice(view: ChatView, kind: "error" | "notice", text: string): ChatView {
  return { ...view, items: [...view.items, { kind, key: view.nextKey, text }], nextKey: view.nextKey + 1 };
}

// The user's answer to a question of the agent, kept in the conversation (a
// message of the window's own, which the agent never sees).
export const DECISION_ROLE = "decision";

export function withDecision(view: ChatView, text: string, timestamp: number): ChatView {
  const message: StoredMessage = { role: DECISION_ROLE, content: [{ type: "text", text }], timestamp };
  return { ...withNotice(view, "notice", text), messages: [...view.messages, message] };
}

// The turn ended without the agent's end (stopped, agent gone): the partial
// answer is kept as the assistant's message.
export function endTurn(view: ChatView, now: number, note: string | null): ChatView {
  let next = closeStreaming({ ...view, items: [...view.items], messages: [...view.messages] }, now, true);
  next.running = false;
  if (note) next = withNotice(next, "notice", note);
  return next;
}

function closeStreaming(view: ChatView, now: number, aborted: boolean): ChatView {
  if (view.streaming < 0) return view;
  const item = view.items[view.streaming];
  if (item.kind === "assistant") {
    view.items[view.streaming] = { ...item, streaming: false };
    if (!view.turnHadMessage && (item.text || item.thinking)) {
      view.messages.push({
        role: "assistant",
        content: [{ type: "text", text: item.text }],
        timestamp: now,
        ...(aborted ? { stopReason: "aborted" } : {}),
      });
      view.turnHadMessage = true;
    }
  }
  view.streaming = -1;
  return view;
}

function ensureStreaming(view: ChatView): Extract<ViewItem, { kind: "assistant" }> {
  if (view.streaming < 0) {
    view.streaming = view.items.length;
    view.items.push({ kind: "assistant", key: view.nextKey++, text: "", thinking: "", streaming: true, error: null });
  }
  return view.items[view.streaming] as Extract<ViewItem, { kind: "assistant" }>;
}

function findTool(view: ChatView, id: string): number {
  for (let i = view.items.length - 1; i >= 0; --i) {
    const item = view.items[i];
    if (item.kind === "tool" && item.toolCallId === id) return i;
  }
  return -1;
}

// An assistant message starts: its stream begins afresh.
function messageStart(view: ChatView, frame: VundFrame, now: number): void {
  const message = frame.message as StoredMessage | undefined;
  if (message && message.role === "assistant") {
    view.turnHadMessage = false;
    closeStreaming(view, now, false);
    ensureStreaming(view);
  }
}

function refusedCommand(view: ChatView, frame: VundFrame): void {
  if (frame.success !== false) return;
  const command = typeof frame.command === "string" ? frame.command : "comando";
  const error = typeof frame.error === "string" ? frame.error : compact(frame);
  view.items.push({ kind: "error", key: view.nextKey++, text: `${command}: ${error}` });
}

function messageUpdate(view: ChatView, frame: VundFrame): void {
  const event = frame.assistantMessageEvent as { type?: string; delta?: unknown } | undefined;
  if (!event || (event.type !== "text_delta" && event.type !== "thinking_delta")) return;
  const item = ensureStreaming(view);
  const delta = String(event.delta ?? "");
  view.items[view.streaming] = event.type === "text_delta" ? { ...item, text: item.text + delta } : { ...item, thinking: item.thinking + delta };
}

// The final message replaces what was streamed; a tool's result is kept.
function messageEnd(view: ChatView, frame: VundFrame): void {
  const message = frame.message as StoredMessage | undefined;
  if (!message || typeof message !== "object") return;
  if (message.role === "toolResult") view.messages.push(message);
  if (message.role !== "assistant") return;
  const text = textOf(message.content);
  const error = typeof message.errorMessage === "string" ? message.errorMessage : null;
  if (view.streaming < 0 && (text || error)) ensureStreaming(view);
  if (view.streaming >= 0) {
    const item = view.items[view.streaming] as Extract<ViewItem, { kind: "assistant" }>;
    view.items[view.streaming] = { ...item, text: text || item.text, thinking: thinkingOf(message.content) || item.thinking, streaming: false, error };
  }
  view.streaming = -1;
  view.messages.push(message);
  view.turnHadMessage = true;
}

function toolItem(view: ChatView, frame: VundFrame, state: { result: unknown; isError: boolean; running: boolean }): ViewItem {
  return { kind: "tool", key: view.nextKey++, toolCallId: String(frame.toolCallId ?? ""), name: String(frame.toolName ?? "ferramenta"), args: frame.args ?? null, ...state };
}

// A tool's progress or end, paired with its start by call id; one whose
// start was not seen gets an item of its own.
function toolProgress(view: ChatView, frame: VundFrame, ended: boolean): void {
  const at = findTool(view, String(frame.toolCallId ?? ""));
  const result = ended ? frame.result ?? null : frame.partialResult ?? null;
  if (at < 0) {
    view.items.push(toolItem(view, frame, { result, isError: frame.isError === true, running: !ended }));
    return;
  }
  const item = view.items[at] as Extract<ViewItem, { kind: "tool" }>;
  view.items[at] = { ...item, result, isError: frame.isError === true, running: !ended };
}

function errorFrame(view: ChatView, frame: VundFrame): void {
  const text = typeof frame.message === "string" ? frame.message : typeof frame.error === "string" ? frame.error : compact(frame);
  view.items.push({ kind: "error", key: view.nextKey++, text });
}

function applyFrame(view: ChatView, frame: VundFrame, now: number): void {
  if (!frame || typeof frame !== "object" || Array.isArray(frame)) {
    view.items.push({ kind: "raw", key: view.nextKey++, frameType: "valor", text: compact(frame) });
    return;
  }
  const type = typeof frame.type === "string" ? frame.type : "";
  switch (type) {
    case "ready":
    case "turn_start":
    case "turn_end":
      return;
    case "message_start":
      return messageStart(view, frame, now);
    case "agent_start":
      view.running = true;
      view.turnHadMessage = false;
      return;
    case "response":
      return refusedCommand(view, frame);
    case "message_update":
      return messageUpdate(view, frame);
    case "message_end":
      return messageEnd(view, frame);
    case "tool_execution_start":
      closeStreaming(view, now, false);
      view.items.push(toolItem(view, frame, { result: null, isError: false, running: true }));
      return;
    case "tool_execution_update":
    case "tool_execution_end":
      return toolProgress(view, frame, type === "tool_execution_end");
    case "agent_end":
      closeStreaming(view, now, false);
      view.running = false;
      return;
    case "error":
      return errorFrame(view, frame);
    default: {
      const { runtimeGeneration: _generation, ...rest } = frame;
      view.items.push({ kind: "raw", key: view.nextKey++, frameType: type || "sem tipo", text: compact(rest) });
    }
  }
}

// Applies frames in order; the arrays are copied once per call.
export function reduceFrames(view: ChatView, frames: VundFrame[], now: number = Date.now()): ChatView {
  if (frames.length === 0) return view;
  return reduceOwnedFrames({ ...view, items: [...view.items], messages: [...view.messages] }, frames, now);
}

// Like reduceFrames, for a caller that owns the view it gives: its arrays
// are grown and changed in place (a new view object is answered), so that a
// frame costs the same however long the conversation. Whoever keeps the
// arrays of a view past the next call copies them.
export function reduceOwnedFrames(view: ChatView, frames: VundFrame[], now: number = Date.now()): ChatView {
  if (frames.length === 0) return view;
  const next: ChatView = { ...view };
  for (const frame of frames) applyFrame(next, frame, now);
  return next;
}
