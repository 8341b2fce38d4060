// @ts-check
// Screen hints of one file, for the map's screens: the URL a file-based
// router gives the file, and the URLs a router configuration gives its
// components (with the component's name, its lazy import or the target
// file). The build resolves the hints to files.
import { blankComments, callArgs, firstString, matchBracket } from "./extract.mjs";

/**
 * @typedef {{ url: string, line: number, kind: "file" | "router", component?: string, import?: string,
 *   target?: string, index?: boolean }} ScreenHint
 */

const JS_EXT = /\.(?:tsx?|jsx?|mjs|cjs|mts|cts)$/;

/** The language family a path belongs to, for the "only JavaScript-family code" rule. */
function familyOf(/** @type {string} */ p) {
  if (JS_EXT.test(p)) return "js";
  if (p.endsWith(".vue")) return "vue";
  if (p.endsWith(".svelte")) return "svelte";
  if (p.endsWith(".astro")) return "astro";
  return null;
}

/** A file-route segment: groups dropped (null), dynamic ones as ":name" or "*". */
function urlSegment(/** @type {string} */ seg) {
  if (/^\(.*\)$/.test(seg) || seg.startsWith("@")) return null;
  const all = /^\[\[?\.\.\.(\w+)\]\]?$/.exec(seg);
  if (all) return "*";
  const dyn = /^\[(\w+)\]$/.exec(seg);
  if (dyn) return ":" + dyn[1];
  const remix = /^\$(\w+)$/.exec(seg);
  if (remix) return ":" + remix[1];
  if (seg === "$") return "*";
  return seg;
}

/** "/" + segments, dropped ones left out. */
function urlOf(/** @type {string[]} */ segs) {
  const kept = segs.map(urlSegment).filter((s) => s !== null && s !== "" && s !== "index");
  return "/" + kept.join("/");
}

/** Private, intercepted and underscore segments exclude a file from file-based routing. */
const excluded = (/** @type {string[]} */ segs) => segs.some((s) => s.startsWith("_") || /^\(\.+\)/.test(s));

/**
 * The URL a file-based router gives the file, or null.
 * @param {string} p
 * @param {string} text comment-blanked source
 */
function fileRoute(p, text) {
  const segs = p.split("/");
  const base = segs[segs.length - 1];
  const next = /(?:^|\/)app\/((?:[^/]+\/)*)page\.(?:tsx|jsx|ts|js|mdx)$/.exec(p);
  if (next) {
    const parts = next[1].split("/").filter(Boolean);
    return excluded(parts) ? null : urlOf(parts);
  }
  const pages = /(?:^|\/)pages\/((?:[^/]+\/)*)([^/]+)\.(?:tsx|jsx|ts|js|vue|astro|md|mdx)$/.exec(p);
  if (pages) {
    const parts = [...pages[1].split("/").filter(Boolean), pages[2]];
    if (parts[0] === "api" || excluded(parts)) return null;
    return urlOf(parts);
  }
  const kit = /(?:^|\/)routes\/((?:[^/]+\/)*)\+page\.svelte$/.exec(p);
  if (kit) return urlOf(kit[1].split("/").filter(Boolean));
  const remix = /(?:^|\/)app\/routes\/([^/]+?)(?:\/route)?\.(?:tsx|jsx|ts|js)$/.exec(p);
  if (remix && /^[ \t]*export\s+default\b/m.test(text)) {
    const parts = remix[1].split(".").filter((s) => s !== "_index" && !/^_/.test(s)).map((s) => s.replace(/_$/, ""));
    if (parts[parts.length - 1] === "$") return null;
    return urlOf(parts);
  }
  const expo = /(?:^|\/)app\/((?:[^/]+\/)*)([^/]+)\.(?:tsx|jsx|ts|js)$/.exec(p);
  if (expo && /from\s+['"](?:react-native|expo-router)['"]/.test(text) && !base.startsWith("+")) {
    const parts = [...expo[1].split("/").filter(Boolean), expo[2]];
    if (excluded(parts) || ["route", "layout", "page"].includes(expo[2])) return null;
    return urlOf(parts);
  }
  return null;
}

/** TanStack `createFileRoute('/posts/$postId')`: the URL with $params as :params. */
function tanstackRoute(/** @type {string} */ text) {
  const m = /\bcreateFileRoute\s*\(\s*(['"`])([^'"`\n]*)\1/.exec(text);
  if (!m) return null;
  const segs = m[2].split("/").filter(Boolean);
  if (segs[segs.length - 1] === "$") return null;
  return urlOf(segs.filter((s) => !s.startsWith("_")).map((s) => s.replace(/_$/, "")));
}

// ---------------------------------------------------------------- router configurations

/** @typedef {{ path: string | null, index: boolean, component?: string, import?: string, target?: string, line: number, parent: number }} Entry */

/** React Router JSX: `<Route path=... element={<X/>}>`, nested paths joined. */
function jsxRoutes(/** @type {string} */ text, /** @type {(o: number) => number} */ lineAt) {
  /** @type {Entry[]} */
  const entries = [];
  /** @type {number[]} */
  const open = [];
  const re = /<(\/?)Route\b/g;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m[1]) {
      open.pop();
      continue;
    }
    const end = tagEnd(text, re.lastIndex);
    const tag = text.slice(re.lastIndex, end);
    const pathAttr = /\bpath\s*=\s*(?:\{\s*)?(['"`])([^'"`]*)\1/.exec(tag);
    const element = /\b(?:element|Component|component)\s*=\s*\{\s*<?\s*([A-Z][\w.]*)/.exec(tag);
    /** @type {Entry} */
    const e = { path: pathAttr ? pathAttr[2] : null, index: /\bindex\b(?!\s*=\s*\{\s*false)/.test(tag), line: lineAt(m.index), parent: open.length ? open[open.length - 1] : -1 };
    if (element) e.component = element[1];
    const lazy = /\blazy\s*=\s*\{[^}]*?import\s*\(\s*(['"`])([^'"`]+)\1/.exec(tag);
    if (lazy) e.import = lazy[2];
    entries.push(e);
    if (!/\/\s*$/.test(tag)) open.push(entries.length - 1);
  }
  return entries;
}

/** The end of a JSX tag's attributes (the ">" outside braces and strings). */
function tagEnd(/** @type {string} */ text, /** @type {number} */ from) {
  let depth = 0;
  const limit = Math.min(text.length, from + 4000);
  for (let i = from; i < limit; i++) {
    const c = text[i];
    if (c === "{") depth++;
    else if (c === "}") depth--;
    else if ((c === '"' || c === "'") && depth === 0) {
      const j = text.indexOf(c, i + 1);
      if (j < 0) return limit;
      i = j;
    } else if (c === ">" && depth === 0) return i;
  }
  return limit;
}

/**
 * Route objects: `{ path: "...", element | component | lazy | loadComponent ... }`
 * with `children: [...]` nested (React Router, Vue Router, Angular).
 * @param {string} text
 * @param {(o: number) => number} lineAt
 */
function objectRoutes(text, lineAt) {
  /** @type {Entry[]} */
  const entries = [];
  const re = /\bpath\s*:\s*(['"`])([^'"`\n]*)\1/g;
  /** @type {{ from: number, to: number, index: number }[]} */
  const spans = [];
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const open = text.lastIndexOf("{", m.index);
    if (open < 0) continue;
    const close = matchBracket(text, open, 20000);
    if (close < 0) continue;
    const own = ownText(text, open, close);
    const element = /\b(?:element|Component)\s*:\s*<\s*([A-Z][\w.]*)|\bcomponent\s*:\s*([A-Z][\w.]*)/.exec(own);
    const lazy = /\b(?:lazy|component|loadComponent|loadChildren)\s*:\s*(?:async\s*)?\(\s*\)\s*=>\s*import\s*\(\s*(['"`])([^'"`]+)\1/.exec(own);
    const redirect = /\bredirect(?:To)?\s*:/.test(own);
    if (!element && !lazy && redirect) continue;
    const parent = spans.filter((s) => s.from < open && s.to > close).sort((a, b) => b.from - a.from)[0];
    /** @type {Entry} */
    const e = { path: m[2], index: /\bindex\s*:\s*true/.test(own), line: lineAt(m.index), parent: parent ? parent.index : -1 };
    if (element) e.component = element[1] ?? element[2];
    if (lazy) e.import = lazy[2];
    entries.push(e);
    spans.push({ from: open, to: close, index: entries.length - 1 });
  }
  const index = /\{\s*index\s*:\s*true\s*,([^{}]*)\}/g;
  for (let m = index.exec(text); m; m = index.exec(text)) {
    const element = /\b(?:element|Component)\s*:\s*<\s*([A-Z][\w.]*)|\bcomponent\s*:\s*([A-Z][\w.]*)/.exec(m[1]);
    if (!element) continue;
    const parent = spans.filter((s) => s.from < m.index && s.to > m.index).sort((a, b) => b.from - a.from)[0];
    entries.push({ path: null, index: true, component: element[1] ?? element[2], line: lineAt(m.index), parent: parent ? parent.index : -1 });
  }
  return entries;
}

/** The text of an object literal without its nested objects and arrays. */
function ownText(/** @type {string} */ text, /** @type {number} */ open, /** @type {number} */ close) {
  let out = "";
  let depth = 0;
  for (let i = open + 1; i < close; i++) {
    const c = text[i];
    if (c === "{" || c === "[") depth++;
    else if (c === "}" || c === "]") depth--;
    else if (depth === 0) out += c;
  }
  return out;
}

/** React Router v7 `routes.ts`: `route("p", "file", [...])`, `index("file")`, `layout("file", [...])`, `prefix("p", [...])`. */
function configRoutes(/** @type {string} */ text, /** @type {(o: number) => number} */ lineAt) {
  /** @type {Entry[]} */
  const entries = [];
  /** @type {{ from: number, to: number, index: number }[]} */
  const spans = [];
  const re = /\b(route|index|layout|prefix)\s*\(/g;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const open = re.lastIndex - 1;
    const { args, end } = callArgs(text, open);
    const strs = args.map((a) => (/^(['"`])([^'"`]*)\1$/.exec(a) ?? [])[2]);
    const parent = spans.filter((s) => s.from < open && s.to > open).sort((a, b) => b.from - a.from)[0];
    /** @type {Entry} */
    const e = { path: null, index: m[1] === "index", line: lineAt(m.index), parent: parent ? parent.index : -1 };
    if (m[1] === "route" || m[1] === "prefix") e.path = strs[0] ?? null;
    const target = m[1] === "route" ? strs[1] : m[1] === "index" || m[1] === "layout" ? strs[0] : undefined;
    if (target) e.target = target;
    if (m[1] === "route" && e.path === null) continue;
    entries.push(e);
    spans.push({ from: open, to: end, index: entries.length - 1 });
  }
  return entries;
}

/** The URL of an entry: its path joined under its parents' paths. */
function entryUrl(/** @type {Entry[]} */ entries, /** @type {number} */ i) {
  /** @type {string[]} */
  const parts = [];
  const seen = new Set();
  for (let k = i; k >= 0 && !seen.has(k); k = entries[k].parent) {
    seen.add(k);
    const p = entries[k].path;
    if (p === null) continue;
    if (p.startsWith("/")) {
      parts.unshift(p);
      break;
    }
    parts.unshift(p);
  }
  const joined = parts.join("/").replace(/\/{2,}/g, "/");
  return "/" + joined.split("/").filter(Boolean).map((s) => s.replace(/^\$/, ":")).join("/");
}

const isCatchAll = (/** @type {string} */ url) => /(?:^|\/)(?:\*\*?|:\w+\(\.\*\)\*?|:pathMatch.*)$/.test(url);

/**
 * Screen hints of one file: file-based routers give the file's URL; router
 * configurations give the URL with the component's import or the target file
 * (catch-alls skipped, an index child winning over its layout). Only
 * JavaScript-family code is looked at, and Vue files for configurations.
 * @param {string} source
 * @param {string | { path: string }} file
 * @param {string} [blanked] the source with its comments blanked, when the caller has it already
 * @returns {ScreenHint[]}
 */
export function findScreens(source, file, blanked) {
  const p = typeof file === "string" ? file : file.path;
  const fam = familyOf(p);
  if (!fam) return [];
  const text = blanked ?? blankComments(source, fam === "js" ? "typescript" : fam);
  /** @type {ScreenHint[]} */
  const hints = [];
  const own = fileRoute(p, text) ?? (fam === "js" ? tanstackRoute(text) : null);
  if (own !== null) hints.push({ url: own, line: 1, kind: "file" });
  if (fam === "js" || fam === "vue") hints.push(...configHints(text, p));
  return unique(hints);
}

function configHints(/** @type {string} */ text, /** @type {string} */ p) {
  const starts = [0];
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) starts.push(i + 1);
  const lineAt = (/** @type {number} */ o) => {
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= o) lo = mid;
      else hi = mid - 1;
    }
    return lo + 1;
  };
  /** @type {Entry[][]} */
  const groups = [];
  if (/<Route\b/.test(text)) groups.push(jsxRoutes(text, lineAt));
  if (/\bpath\s*:\s*['"`]/.test(text) && /\b(?:element|component|Component|lazy|loadComponent|children)\s*:/.test(text)) {
    groups.push(objectRoutes(text, lineAt));
  }
  if (/(?:^|\/)routes\.[jt]sx?$/.test(p) && /@react-router\/dev\/routes|\bRouteConfig\b/.test(text)) groups.push(configRoutes(text, lineAt));
  /** @type {ScreenHint[]} */
  const hints = [];
  for (const entries of groups) {
    entries.forEach((e, i) => {
      if (!e.component && !e.import && !e.target) return;
      if (e.path === null && !e.index) return;
      const url = entryUrl(entries, i);
      if (isCatchAll(url)) return;
      /** @type {ScreenHint} */
      const h = { url, line: e.line, kind: "router" };
      if (e.component) h.component = e.component;
      if (e.import) h.import = e.import;
      if (e.target) h.target = e.target;
      if (e.index) h.index = true;
      hints.push(h);
    });
  }
  return hints;
}

/** One hint per URL: an index child wins over the layout sharing its URL, else the first stays. */
function unique(/** @type {ScreenHint[]} */ hints) {
  /** @type {Map<string, ScreenHint>} */
  const by = new Map();
  for (const h of hints) {
    const had = by.get(h.url);
    if (!had || (h.index && !had.index)) by.set(h.url, h);
  }
  return [...by.values()];
}
