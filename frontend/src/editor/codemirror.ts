// CodeMirror 6 as the pages use it: a text editor with the language the
// native side names for a file, a read-only viewer, and a merge view of two
// versions. Loaded on demand (import("../editor/codemirror")), so the chat
// does not wait for the editor.
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { cpp } from "@codemirror/lang-cpp";
import { css } from "@codemirror/lang-css";
import { go } from "@codemirror/lang-go";
import { html } from "@codemirror/lang-html";
import { java } from "@codemirror/lang-java";
import { javascript } from "@codemirror/lang-javascript";
import { json } from "@codemirror/lang-json";
import { markdown } from "@codemirror/lang-markdown";
import { python } from "@codemirror/lang-python";
import { rust } from "@codemirror/lang-rust";
import { sql } from "@codemirror/lang-sql";
import { xml } from "@codemirror/lang-xml";
import { yaml } from "@codemirror/lang-yaml";
import { bracketMatching, foldGutter, indentOnInput, syntaxHighlighting } from "@codemirror/language";
import { MergeView } from "@codemirror/merge";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { EditorSelection, EditorState, type Extension } from "@codemirror/state";
import {
  drawSelection,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
} from "@codemirror/view";

import { themeHighlight } from "./highlight";

export type { EditorView };

// The native `language` field (an editor name or a bare extension) to a
// CodeMirror language; null for plain text.
export function languageFor(name: string | null): Extension | null {
  switch (name) {
    case "typescript":
    case "ts":
      return javascript({ typescript: true });
    case "tsx":
      return javascript({ typescript: true, jsx: true });
    case "javascript":
    case "js":
    case "mjs":
    case "cjs":
      return javascript();
    case "jsx":
      return javascript({ jsx: true });
    case "rust":
    case "rs":
      return rust();
    case "python":
    case "py":
      return python();
    case "markdown":
    case "md":
    case "mdx":
      return markdown();
    case "json":
    case "jsonc":
      return json();
    case "yaml":
    case "yml":
      return yaml();
    case "css":
    case "scss":
      return css();
    case "html":
    case "htm":
      return html();
    case "go":
      return go();
    case "c":
    case "h":
    case "cpp":
    case "hpp":
    case "cc":
      return cpp();
    case "java":
      return java();
    case "sql":
      return sql();
    case "xml":
    case "svg":
      return xml();
    default:
      return null;
  }
}

const theme = EditorView.theme({
  "&": { height: "100%", fontSize: "13px", backgroundColor: "var(--panel)", color: "var(--ink)" },
  ".cm-scroller": { fontFamily: '"DejaVu Sans Mono", monospace' },
  ".cm-gutters": { backgroundColor: "var(--raised)", color: "var(--muted)", borderRight: "1px solid var(--line)" },
  ".cm-activeLine, .cm-activeLineGutter": { backgroundColor: "color-mix(in srgb, var(--accent) 8%, transparent)" },
  "&.cm-focused .cm-cursor": { borderLeftColor: "var(--ink)" },
  // The base theme's selection, panels and matches are drawn for a light
  // ground; these follow the page's theme instead.
  ".cm-selectionBackground, &.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, ::selection": {
    backgroundColor: "color-mix(in srgb, var(--accent) 30%, transparent)",
  },
  ".cm-panels": { backgroundColor: "var(--raised)", color: "var(--ink)" },
  ".cm-panels input, .cm-panels button": { color: "var(--ink)" },
  ".cm-searchMatch": { backgroundColor: "color-mix(in srgb, var(--warn) 30%, transparent)" },
  ".cm-selectionMatch": { backgroundColor: "color-mix(in srgb, var(--ok) 20%, transparent)" },
  "&.cm-focused .cm-matchingBracket": { backgroundColor: "color-mix(in srgb, var(--accent) 25%, transparent)" },
  ".cm-tooltip": { backgroundColor: "var(--raised)", color: "var(--ink)", border: "1px solid var(--line)" },
});

function base(language: string | null, readOnly: boolean): Extension[] {
  const lang = languageFor(language);
  return [
    lineNumbers(),
    highlightActiveLineGutter(),
    highlightSpecialChars(),
    foldGutter(),
    drawSelection(),
    indentOnInput(),
    bracketMatching(),
    highlightActiveLine(),
    highlightSelectionMatches(),
    syntaxHighlighting(themeHighlight),
    theme,
    EditorState.readOnly.of(readOnly),
    ...(lang ? [lang] : []),
  ];
}

export interface EditorOptions {
  parent: HTMLElement;
  text: string;
  language: string | null;
  readOnly?: boolean;
  onChange?: (text: string) => void;
  onSave?: () => void;
}

export function createEditor({ parent, text, language, readOnly = false, onChange, onSave }: EditorOptions): EditorView {
  const extensions: Extension[] = [
    ...base(language, readOnly),
    history(),
    keymap.of([
      ...(onSave ? [{ key: "Mod-s", preventDefault: true, run: () => (onSave(), true) }] : []),
      indentWithTab,
      ...defaultKeymap,
      ...historyKeymap,
      ...searchKeymap,
    ]),
  ];
  if (onChange) extensions.push(EditorView.updateListener.of((u) => u.docChanged && onChange(u.state.doc.toString())));
  return new EditorView({ parent, state: EditorState.create({ doc: text, extensions }) });
}

// Puts the cursor at a 1-based line and column and scrolls it into view.
export function goTo(view: EditorView, line: number, column: number): void {
  const doc = view.state.doc;
  const l = doc.line(Math.max(1, Math.min(doc.lines, line)));
  const pos = Math.min(l.to, l.from + Math.max(0, column - 1));
  view.dispatch({ selection: EditorSelection.cursor(pos), scrollIntoView: true, effects: EditorView.scrollIntoView(pos, { y: "center" }) });
  view.focus();
}

// Two versions side by side, changes marked; `a` is the older one.
export function createMerge(parent: HTMLElement, a: string, b: string, language: string | null): { destroy(): void } {
  return new MergeView({
    parent,
    a: { doc: a, extensions: base(language, true) },
    b: { doc: b, extensions: base(language, true) },
    collapseUnchanged: { margin: 3, minSize: 6 },
    highlightChanges: true,
    gutter: true,
  });
}
