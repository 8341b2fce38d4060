// The agent's own record of a conversation, read page by page
// (read_vund_history_page): the pages are slices of the session file's
// bytes, so lines may be cut between pages. `HistoryLines` joins them back
// and hands out each complete line's JSON value; `olderMessages` keeps the
// agent's messages older than the first one the catalog holds.
//
//   const lines = new HistoryLines();
//   const values = lines.push(page.data, page.nextCursor === null);
//   const older = olderMessages(values, firstStoredTime);

import type { StoredMessage } from "../client/catalog_types";

const BLOB = /^blob:sha256:[0-9a-f]{64}$/;
const NEWLINE = 10;

export function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export class HistoryLines {
  private pending: Uint8Array = new Uint8Array(0);
  private readonly decoder = new TextDecoder();
  // Lines that were not JSON (the agent may still be appending the last one).
  skipped = 0;

  // The values of the lines that the page completes; on the last page the
  // rest counts as a line too (an unfinished append that does not parse is
  // dropped).
  push(base64: string, last: boolean): unknown[] {
    const page = decodeBase64(base64);
    const bytes = new Uint8Array(this.pending.length + page.length);
    bytes.set(this.pending);
    bytes.set(page, this.pending.length);
    const values: unknown[] = [];
    let start = 0;
    for (let i = 0; i < bytes.length; ++i) {
      if (bytes[i] !== NEWLINE) continue;
      this.take(bytes.subarray(start, i), values);
      start = i + 1;
    }
    this.pending = bytes.slice(start);
    if (last) {
      this.take(this.pending, values);
      this.pending = new Uint8Array(0);
    }
    return values;
  }

  private take(line: Uint8Array, values: unknown[]): void {
    const text = this.decoder.decode(line).trim();
    if (!text) return;
    try {
      values.push(JSON.parse(text));
    } catch {
      this.skipped += 1;
    }
  }
}

// A message time in milliseconds: numbers below 10^11 are seconds, texts
// are dates; null when there is none.
export function messageTime(value: unknown): number | null {
  if (typeof value === "number" && Number.isFinite(value) && value > 0) return Math.abs(value) < 1e11 ? value * 1000 : value;
  if (typeof value === "string") {
    const t = Date.parse(value);
    return Number.isNaN(t) ? null : t;
  }
  return null;
}

// The messages among a session file's values: entries of type "message"
// that carry one, in file order. Titles and the header carry none.
export function messagesOf(values: unknown[]): StoredMessage[] {
  const messages: StoredMessage[] = [];
  for (const value of values) {
    if (!value || typeof value !== "object" || Array.isArray(value)) continue;
    const entry = value as Record<string, unknown>;
    const message = entry.type === "message" ? entry.message : null;
    if (!message || typeof message !== "object" || Array.isArray(message)) continue;
    const m = message as StoredMessage;
    if (typeof m.role !== "string") continue;
    messages.push(m.timestamp === undefined && entry.timestamp !== undefined ? { ...m, timestamp: messageTime(entry.timestamp) ?? undefined } : m);
  }
  return messages;
}

// The first time among the stored messages, or null when none has one.
export function firstTime(messages: StoredMessage[]): number | null {
  for (const m of messages) {
    const t = messageTime(m?.timestamp);
    if (t !== null) return t;
  }
  return null;
}

// Messages strictly older than `before` (all of them when it is null).
// Messages without a time count as older only while no dated message at or
// after `before` has been seen, since the file is in time order.
export function olderMessages(messages: StoredMessage[], before: number | null): { older: StoredMessage[]; reachedStored: boolean } {
  if (before === null) return { older: messages, reachedStored: false };
  const older: StoredMessage[] = [];
  for (const m of messages) {
    const t = messageTime(m.timestamp);
    if (t !== null && t >= before) return { older, reachedStored: true };
    older.push(m);
  }
  return { older, reachedStored: false };
}

// Every blob reference in a value (keys are not looked at), in order, once.
export function blobReferences(value: unknown, found: string[] = []): string[] {
  if (typeof value === "string") {
    if (BLOB.test(value) && !found.includes(value)) found.push(value);
  } else if (Array.isArray(value)) {
    for (const v of value) blobReferences(v, found);
  } else if (value && typeof value === "object") {
    for (const v of Object.values(value)) blobReferences(v, found);
  }
  return found;
}

// The image parts of a message: a part of type "image" whose data is a blob
// reference or base64 bytes.
export function imagesOf(message: StoredMessage): { data: string; mimeType: string }[] {
  if (!Array.isArray(message.content)) return [];
  return (message.content as Record<string, unknown>[]).flatMap((part) => {
    if (!part || part.type !== "image" || typeof part.data !== "string") return [];
    return [{ data: part.data, mimeType: typeof part.mimeType === "string" ? part.mimeType : "image/png" }];
  });
}

export function isBlobReference(text: string): boolean {
  return BLOB.test(text);
}
