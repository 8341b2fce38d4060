// The Markdown formatter (markdown-it, highlight.js and DOMPurify: about
// half of the page's script) is loaded after the window's first paint, not
// parsed before it. Until it is there, answers show their text plainly and
// are formatted once it comes.
//
//   const f = loadedFormatter();            // null until loaded
//   if (!f) whenFormatter(redraw);          // called once it is
//   const { renderMarkdown } = await loadFormatter();
type Formatter = typeof import("./markdown");

let formatter: Formatter | null = null;
let loading: Promise<Formatter> | null = null;
const waiting = new Set<() => void>();

export function loadedFormatter(): Formatter | null {
  return formatter;
}

export function loadFormatter(): Promise<Formatter> {
  loading ??= import("./markdown").then((loaded) => {
    formatter = loaded;
    const ready = [...waiting];
    waiting.clear();
    for (const done of ready) done();
    return loaded;
  });
  return loading;
}

// Calls `ready` once the formatter is loaded (loading it); answers the
// cancel. Nothing is called when it is loaded already.
export function whenFormatter(ready: () => void): () => void {
  if (formatter) return () => {};
  waiting.add(ready);
  void loadFormatter();
  return () => waiting.delete(ready);
}
