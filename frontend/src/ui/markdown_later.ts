// Markdown HTML kept by text, and rendered after the paint for rows that
// come on screen: a row shows its text plainly at once and its formatting a
// moment later, instead of holding the first paint of a long conversation
// (or of a scroll) until every visible answer is rendered. Work is done in
// slices of a few milliseconds, newest requests first (the rows just drawn);
// a request whose row is gone by then is dropped unrendered.
//
//   const html = renderedHtml(text);                      // undefined: not yet
//   const cancel = renderLater(text, () => redraw());     // then renderedHtml(text)

import { loadedFormatter, loadFormatter } from "./formatter";

// The HTML kept, least recently used first; bounded by total length.
const kept = new Map<string, string>();
let keptLength = 0;
const KEPT_LIMIT = 4_000_000;
// A text longer than this is rendered but not kept.
const KEEP_AT_MOST = 200_000;
const SLICE_MS = 8;
const BATCH = 8;

// Waiting texts in request order, each with the rows that want it.
const waiting = new Map<string, Set<() => void>>();
let scheduled = false;

function keep(text: string, html: string): void {
  if (text.length > KEEP_AT_MOST) return;
  const old = kept.get(text);
  if (old !== undefined) {
    kept.delete(text);
    keptLength -= text.length + old.length;
  }
  kept.set(text, html);
  keptLength += text.length + html.length;
  for (const [oldest, oldHtml] of kept) {
    if (keptLength <= KEPT_LIMIT) break;
    kept.delete(oldest);
    keptLength -= oldest.length + oldHtml.length;
  }
}

export function renderedHtml(text: string): string | undefined {
  const html = kept.get(text);
  if (html !== undefined) {
    // Most recently used goes last.
    kept.delete(text);
    kept.set(text, html);
  }
  return html;
}

// Renders now (and keeps the result); undefined while the formatter is
// not loaded.
export function renderNow(text: string): string | undefined {
  const formatter = loadedFormatter();
  if (!formatter) return undefined;
  const html = formatter.renderMarkdown(text);
  keep(text, html);
  return html;
}

// Renders those of `texts` not kept yet, together (and keeps them), once
// the formatter is loaded.
export function renderAllNow(texts: string[]): void {
  const formatter = loadedFormatter();
  if (!formatter) return;
  const missing = [...new Set(texts.filter((text) => !kept.has(text)))];
  const html = formatter.renderMarkdownMany(missing);
  missing.forEach((text, i) => keep(text, html[i]));
}

function runSlice(): void {
  scheduled = false;
  if (!loadedFormatter()) {
    void loadFormatter().then(schedule);
    return;
  }
  const until = performance.now() + SLICE_MS;
  while (waiting.size > 0 && performance.now() < until) {
    // The newest requests first: their rows were drawn last. A few at a
    // time, formatted together.
    const texts = [...waiting.keys()].slice(-BATCH).reverse();
    renderAllNow(texts);
    for (const text of texts) {
      const wanting = waiting.get(text)!;
      waiting.delete(text);
      for (const done of wanting) done();
    }
  }
  if (waiting.size > 0) schedule();
}

function schedule(): void {
  if (scheduled) return;
  scheduled = true;
  // After the next paint; a hidden window paints none, so a timer there
  // (and a late one in case no paint comes). A short timer beside the paint
  // would run first whenever a paint takes long (a long conversation's
  // first), holding the very paint this waits for.
  let ran = false;
  const once = () => {
    if (ran) return;
    ran = true;
    runSlice();
  };
  if (document.visibilityState === "visible") requestAnimationFrame(() => setTimeout(once, 0));
  else setTimeout(once, 0);
  setTimeout(once, 1000);
}

// Asks for `text` rendered; `done` is called once it is (not when it was
// already). Returns the cancel, for a row that goes before that.
export function renderLater(text: string, done: () => void): () => void {
  let wanting = waiting.get(text);
  if (!wanting) {
    wanting = new Set();
    waiting.set(text, wanting);
  }
  wanting.add(done);
  schedule();
  return () => {
    const still = waiting.get(text);
    if (!still) return;
    still.delete(done);
    if (still.size === 0) waiting.delete(text);
  };
}

// Tests: forget everything kept and waiting.
export function resetRenderedHtml(): void {
  kept.clear();
  keptLength = 0;
  waiting.clear();
  scheduled = false;
}
