// Older history of a chat: the agent's own record of the conversation
// (read_vund_history_page), read page by page when the user scrolls to the
// top, showing the messages that came before the first one the catalog
// holds, with their images (blob references, read after the session file's
// last page, as the reader allows).
//
//   const older = new OlderHistory(() => chat.generation, () => chat.view.value.messages);
//   await older.next();   // one step: pages until something older shows up

import { signal } from "@preact/signals";
import { api, errorText } from "../client/api";
import type { StoredMessage } from "../client/catalog_types";
import { fromMessages, type ViewItem } from "../chat/reducer";
import { blobReferences, decodeBase64, firstTime, HistoryLines, imagesOf, isBlobReference, messagesOf, olderMessages } from "./reader";

export type OlderState = "idle" | "loading" | "more" | "done" | "error";

export interface OlderView {
  state: OlderState;
  items: ViewItem[];
  error: string | null;
  pages: number;
}

// Pages read per step at most while nothing older turns up.
const PAGES_PER_STEP = 8;

export class OlderHistory {
  readonly view = signal<OlderView>({ state: "idle", items: [], error: null, pages: 0 });
  // Whether the agent's record holds anything older than the stored
  // conversation (null: not asked yet).
  readonly exists = signal<boolean | null>(null);
  private lines = new HistoryLines();
  private cursor: string | null = null;
  private generation: number | null = null;
  private reachedStored = false;
  private complete = false;
  private messages: StoredMessage[] = [];
  private nextKey = -1;
  private busy = false;

  constructor(
    private readonly currentGeneration: () => number | null,
    private readonly storedMessages: () => StoredMessage[],
  ) {}

  // Forgets the read (another agent, or the user asks again after an error).
  reset(): void {
    for (const item of this.view.value.items) if (item.kind === "image" && item.source?.startsWith("blob:")) URL.revokeObjectURL(item.source);
    this.lines = new HistoryLines();
    this.cursor = null;
    this.generation = null;
    this.reachedStored = false;
    this.complete = false;
    this.messages = [];
    this.view.value = { state: "idle", items: [], error: null, pages: 0 };
  }

  // Asks once whether there is anything older: the record's first page
  // holds its oldest messages.
  async probe(): Promise<void> {
    const generation = this.currentGeneration();
    if (generation === null || this.exists.value !== null) return;
    try {
      const page = await api.historyPage(generation, null, null);
      const messages = messagesOf(new HistoryLines().push(page.data, page.nextCursor === null));
      // A first message longer than the page leaves nothing to judge by.
      this.exists.value = messages.length === 0 ? page.nextCursor !== null : olderMessages(messages, firstTime(this.storedMessages())).older.length > 0;
    } catch {
      this.exists.value = false;
    }
  }

  // One step: reads pages until older messages show up, the catalog's own
  // messages are reached or the file ends; then the images, once the file
  // has been read to its end.
  async next(): Promise<void> {
    const generation = this.currentGeneration();
    if (this.busy || generation === null) return;
    if (this.generation !== null && this.generation !== generation) this.reset();
    if (this.view.value.state === "done") return;
    this.busy = true;
    this.generation = generation;
    this.view.value = { ...this.view.value, state: "loading", error: null };
    try {
      const before = firstTime(this.storedMessages());
      const found: StoredMessage[] = [];
      for (let pages = 0; pages < PAGES_PER_STEP && !this.complete; ++pages) {
        const page = await api.historyPage(generation, this.cursor, null);
        this.cursor = page.nextCursor;
        this.complete = page.nextCursor === null;
        this.view.value = { ...this.view.value, pages: this.view.value.pages + 1 };
        const messages = messagesOf(this.lines.push(page.data, this.complete));
        if (!this.reachedStored) {
          const { older, reachedStored } = olderMessages(messages, before);
          found.push(...older);
          this.reachedStored = reachedStored;
        }
        if (found.length > 0 || this.reachedStored) break;
      }
      this.messages.push(...found);
      const items = this.itemsOf(found);
      const refs = blobReferences(this.messages);
      // Images can be read only after the session file's last page.
      while (refs.length > 0 && this.reachedStored && !this.complete) {
        const page = await api.historyPage(generation, this.cursor, null);
        this.cursor = page.nextCursor;
        this.complete = page.nextCursor === null;
      }
      const ended = this.complete || this.reachedStored;
      this.view.value = { ...this.view.value, state: ended ? "done" : "more", items: [...this.view.value.items, ...items] };
      if (this.complete && refs.length > 0) await this.loadImages(generation, refs);
    } catch (error) {
      this.view.value = { ...this.view.value, state: "error", error: errorText(error) };
      // The reader asks for a new read after a failure: the next step begins one.
      this.lines = new HistoryLines();
      this.cursor = null;
      this.complete = false;
      this.reachedStored = false;
      this.messages = [];
      this.view.value = { ...this.view.value, items: [] };
    } finally {
      this.busy = false;
    }
  }

  private itemsOf(messages: StoredMessage[]): ViewItem[] {
    const items: ViewItem[] = [];
    const view = fromMessages(messages);
    for (const item of view.items) {
      items.push({ ...item, key: this.nextKey-- } as ViewItem);
      if (item.kind !== "user") continue;
      const message = messages[item.index];
      for (const image of imagesOf(message)) {
        const source = isBlobReference(image.data) ? null : `data:${image.mimeType};base64,${image.data}`;
        items.push({ kind: "image", key: this.nextKey--, ref: image.data, mimeType: image.mimeType, source });
      }
    }
    return items;
  }

  private async loadImages(generation: number, refs: string[]): Promise<void> {
    for (const ref of refs) {
      let source: string;
      try {
        const parts: Uint8Array[] = [];
        let cursor: string | null = null;
        do {
          const page = await api.historyPage(generation, cursor, ref);
          parts.push(decodeBase64(page.data));
          cursor = page.nextCursor;
        } while (cursor !== null);
        const type = this.view.value.items.find((i) => i.kind === "image" && i.ref === ref);
        source = URL.createObjectURL(new Blob(parts as BlobPart[], { type: type?.kind === "image" ? type.mimeType : "image/png" }));
      } catch (error) {
        source = `error:${errorText(error)}`;
      }
      this.view.value = {
        ...this.view.value,
        items: this.view.value.items.map((i) => (i.kind === "image" && i.ref === ref ? { ...i, source } : i)),
      };
    }
  }
}
