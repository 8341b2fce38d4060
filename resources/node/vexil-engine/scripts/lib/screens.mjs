// @ts-check
// The map's screens, in two halves. In the scan, `findScreens` gives the
// hints of one file: the URL a file-based router gives the file, and the URLs
// a router configuration gives its components (with the component's name,
// its lazy import or the target file). In the build, `buildScreens` resolves
// the hints to files of the finished graph and tells, for every screen, what
// stands behind it: its components, the requests it makes, the server code
// that answers them, where the data is kept and the outside services reached.
import path from "node:path";

import { readTextBeneath } from "./readBeneath.mjs";
import { lineOf, lineStarts } from "./common.mjs";
import { blankComments, callArgs, firstString, matchBracket } from "./extract.mjs";
import { isTestFile } from "./health.mjs";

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
 * The innermost of the spans around a place (the first found among equals),
 * asked for at places that never go back. A span that ends at or before a
 * place ends before every later one, so it is dropped for good: a long
 * configuration no longer passes over every span before each entry.
 */
function enclosing(/** @type {{ from: number, to: number, index: number }[]} */ spans) {
  /** @type {{ from: number, to: number, index: number }[]} */
  let live = [];
  let next = 0;
  return (/** @type {number} */ at, /** @type {number} */ end = at) => {
    for (; next < spans.length && spans[next].from < at; next++) live.push(spans[next]);
    if (live.some((s) => s.to <= at)) live = live.filter((s) => s.to > at);
    let best = null;
    for (const s of live) if (s.from < at && s.to > end && (!best || s.from > best.from)) best = s;
    return best;
  };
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
  // Each object opens at or after the one before it, the spans growing as they are found.
  const parentOf = enclosing(spans);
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
    const parent = parentOf(open, close);
    /** @type {Entry} */
    const e = { path: m[2], index: /\bindex\s*:\s*true/.test(own), line: lineAt(m.index), parent: parent ? parent.index : -1 };
    if (element) e.component = element[1] ?? element[2];
    if (lazy) e.import = lazy[2];
    entries.push(e);
    spans.push({ from: open, to: close, index: entries.length - 1 });
  }
  const index = /\{\s*index\s*:\s*true\s*,([^{}]*)\}/g;
  const around = enclosing(spans);
  for (let m = index.exec(text); m; m = index.exec(text)) {
    const element = /\b(?:element|Component)\s*:\s*<\s*([A-Z][\w.]*)|\bcomponent\s*:\s*([A-Z][\w.]*)/.exec(m[1]);
    if (!element) continue;
    const parent = around(m.index);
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
  const parentOf = enclosing(spans);
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const open = re.lastIndex - 1;
    const { args, end } = callArgs(text, open);
    const strs = args.map((a) => (/^(['"`])([^'"`]*)\1$/.exec(a) ?? [])[2]);
    const parent = parentOf(open);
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

/**
 * The URL of every entry: its path joined under its parents' paths, a path
 * starting with "/" standing alone. Every producer numbers a parent before
 * its children, so each URL is made from its parent's, once: walking up
 * from every entry took time growing with the square of the nesting.
 * @param {Entry[]} entries
 */
function entryUrls(entries) {
  /** @type {string[]} */
  const urls = [];
  for (let i = 0; i < entries.length; i++) {
    const { path: p, parent } = entries[i];
    const above = parent >= 0 && parent < i ? urls[parent] : "/";
    if (p === null) {
      urls.push(above);
      continue;
    }
    const own = "/" + p.split("/").filter(Boolean).map((seg) => seg.replace(/^\$/, ":")).join("/");
    urls.push(p.startsWith("/") || above === "/" ? own : own === "/" ? above : above + own);
  }
  return urls;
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
  // The line starts only for a text that has an entry: most have none.
  /** @type {number[] | null} */
  let starts = null;
  const lineAt = (/** @type {number} */ o) => lineOf((starts ??= lineStarts(text)), o);
  /** @type {Entry[][]} */
  const groups = [];
  if (text.includes("<Route") && /<Route\b/.test(text)) groups.push(jsxRoutes(text, lineAt));
  if (text.includes("path") && /\bpath\s*:\s*['"`]/.test(text) && /\b(?:element|component|Component|lazy|loadComponent|children)\s*:/.test(text)) {
    groups.push(objectRoutes(text, lineAt));
  }
  if (/(?:^|\/)routes\.[jt]sx?$/.test(p) && /@react-router\/dev\/routes|\bRouteConfig\b/.test(text)) groups.push(configRoutes(text, lineAt));
  /** @type {ScreenHint[]} */
  const hints = [];
  for (const entries of groups) {
    const urls = entryUrls(entries);
    entries.forEach((e, i) => {
      if (!e.component && !e.import && !e.target) return;
      if (e.path === null && !e.index) return;
      const url = urls[i];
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

// ---------------------------------------------------------------- the build half

const FOLLOW_DEPTH = 3;
const SOURCE_CHARS = 512 * 1024;
const MAX_BEHIND = 16;
const RESOLVE_EXT = ["", ".tsx", ".ts", ".jsx", ".js", ".mjs", ".vue", ".svelte", "/index.tsx", "/index.ts", "/index.jsx", "/index.js"];
const SERVER_KINDS = new Set(["service", "worker"]);
const NOT_COMPONENT_KINDS = new Set(["service", "worker", "data", "external", "test", "config", "script", "infra"]);
const BUILDING_BLOCK = /(?:^|\/)(?:components\/ui|ui|design-system|primitives|utils?|helpers?|lib\/utils?|hooks|styles|theme|icons|constants|types)(?:\/|\.[^/]+$)/i;
const DATA_LIKE = /(?:^|\/)(?:db|database|models?|schemas?|migrations|prisma|repositor(?:y|ies)|entities|dao|store|storage)(?:\/|\.[^/]+$)/i;
const PAGE_STEMS = new Set(["index", "page", "+page", "_index", "route", "routes", "layout", "+layout"]);

/**
 * @typedef {{ kind: "screen" | "part" | "request" | "server" | "data" | "outside", ref: string, note: string }} BehindItem
 * @typedef {{ id: string, app: string, url: string, file: string, name: string, d: string, behind: BehindItem[] }} Screen
 */

/** What the screen builders share: indexes of the graph and the scan, the language, a file reader. */
function screenContext(/** @type {{ graph: any, scan: any, root?: string, lang?: string }} */ ctx) {
  const g = ctx.graph;
  const en = ctx.lang === "en";
  /** @type {Map<string, any>} */
  const files = new Map(g.files.map((/** @type {any} */ f) => [f.p, f]));
  /** @type {Map<string, any>} */
  const nodes = new Map(g.nodes.map((/** @type {any} */ n) => [n.id, n]));
  /** @type {Map<string, { to: string, names: string[] }[]>} */
  const edgesFrom = new Map();
  /** @type {Map<string, Set<string>>} */
  const importers = new Map();
  for (const e of ctx.scan.edges ?? []) {
    if (!files.has(e.from) || !files.has(e.to)) continue;
    const list = edgesFrom.get(e.from);
    if (list) list.push({ to: e.to, names: e.names ?? [] });
    else edgesFrom.set(e.from, [{ to: e.to, names: e.names ?? [] }]);
    importers.set(e.to, (importers.get(e.to) ?? new Set()).add(e.from));
  }
  const top = (/** @type {string} */ id) => {
    let n = nodes.get(id);
    for (let i = 0; n?.parent && i < 64; i++) n = nodes.get(n.parent);
    return n?.id ?? "unassigned";
  };
  /** @type {Map<string, number>} */
  const appSize = new Map();
  for (const f of g.files) appSize.set(top(f.n), (appSize.get(top(f.n)) ?? 0) + 1);
  /** @type {Map<string, number>} */
  const routeAt = new Map(g.routes.map((/** @type {any} */ r, /** @type {number} */ i) => [r.f + "\0" + r.m + "\0" + r.p, i]));
  return {
    g, en, files, nodes, edgesFrom, importers, top, appSize, routeAt, scan: ctx.scan,
    t: (/** @type {string} */ pt, /** @type {string} */ e) => (en ? e : pt),
    kindOf: (/** @type {string} */ p) => nodes.get(files.get(p)?.n)?.kind ?? null,
    read: (/** @type {string} */ p) => {
      try {
        // At most four bytes a character: enough for the 512 Ki characters kept.
        return ctx.root ? readTextBeneath(ctx.root, p, 4 * SOURCE_CHARS, { cut: true }).slice(0, SOURCE_CHARS) : null;
      } catch {
        return null;
      }
    },
  };
}
/** @typedef {ReturnType<typeof screenContext>} ScreenCtx */

/** The included file a path-like target (its parts joined) names, trying the usual extensions and index files. */
function fileLike(/** @type {ScreenCtx} */ c, /** @type {string[]} */ ...parts) {
  if (climbsOut(parts)) return null;
  const clean = path.posix.join(...parts).replace(/^\.\//, "");
  for (const ext of RESOLVE_EXT) if (c.files.has(clean + ext)) return clean + ext;
  const bare = clean.replace(/\.[^./]+$/, "");
  for (const ext of RESOLVE_EXT) if (c.files.has(bare + ext)) return bare + ext;
  return null;
}

/**
 * Whether a relative path climbs two steps or more above its start, so that it
 * normalises to "../../…", which no codebase file is. It is told before the
 * normaliser runs: that grows its answer for each leading ".." it keeps, the
 * square of a path of many of them.
 */
function climbsOut(/** @type {string[]} */ parts) {
  const joined = parts.filter((part) => part !== "").join("/");
  if (joined.startsWith("/")) return false;
  let depth = 0;
  for (const seg of joined.split("/")) {
    if (seg === "..") depth--;
    else if (seg !== "" && seg !== ".") depth++;
    if (depth < -1) return true;
  }
  return false;
}

/** The file a router hint stands for. */
function hintFile(/** @type {ScreenCtx} */ c, /** @type {string} */ router, /** @type {any} */ h) {
  const dir = path.posix.dirname(router);
  if (h.target) {
    const hit = fileLike(c, dir, h.target) ?? fileLike(c, h.target);
    if (hit) return hit;
  }
  const edges = c.edgesFrom.get(router) ?? [];
  if (h.import) {
    if (h.import.startsWith(".")) {
      const hit = fileLike(c, dir, h.import);
      if (hit) return hit;
    }
    const tail = h.import.replace(/^[.@~/]+/, "").replace(/\.[^./]+$/, "");
    const hit = edges.find((e) => e.to.replace(/\.[^./]+$/, "").replace(/\/index$/, "").endsWith(tail));
    if (hit) return hit.to;
  }
  if (h.component) {
    const hit = edges.find((e) => e.names.includes(h.component)) ?? edges.find((e) => path.posix.basename(e.to).replace(/\.[^.]+$/, "") === h.component);
    if (hit) return hit.to;
  }
  return router;
}

/** Whether a top-level part imports Next.js anywhere. */
function appImportsNext(/** @type {ScreenCtx} */ c, /** @type {string} */ app) {
  return (c.scan.extEdges ?? []).some((/** @type {any} */ e) => e.pkg === "npm:next" && c.files.has(e.from) && c.top(c.files.get(e.from).n) === app);
}

/** A screen's name from its URL: "Início"/"Home" for "/", else the last literal segment, marked when it ends in a parameter. */
function nameFromUrl(/** @type {ScreenCtx} */ c, /** @type {string} */ url) {
  const segs = url.split("/").filter(Boolean);
  const literal = [...segs].reverse().find((s) => !/^[:*]/.test(s));
  if (!literal) return segs.length ? c.t("Tela (um item)", "Screen (one item)") : c.t("Início", "Home");
  const words = literal.replace(/[-_.]+/g, " ");
  const base = words[0].toUpperCase() + words.slice(1);
  return /^[:*]/.test(segs[segs.length - 1] ?? "") ? base + c.t(" (um item)", " (one item)") : base;
}

/**
 * The screens of a finished graph, sorted by part and URL, each with what
 * stands behind it.
 * @param {{ graph: any, scan: any, root?: string, lang?: string }} ctx
 * @returns {Screen[]}
 */
export function buildScreens(ctx) {
  const c = screenContext(ctx);
  /** @type {{ file: string, url: string, kind: string }[]} */
  const found = [];
  for (const kind of ["router", "file"]) {
    for (const f of ctx.scan.files ?? []) {
      if (!c.files.has(f.path)) continue;
      for (const h of f.screens ?? []) if (h.kind === kind) found.push({ file: kind === "router" ? hintFile(c, f.path, h) : f.path, url: h.url, kind });
    }
  }
  const routed = new Set(found.filter((s) => s.kind === "router").map((s) => s.file));
  /** @type {Map<string, Screen>} */
  const screens = new Map();
  for (const s of found) {
    if (s.kind === "file" && routed.has(s.file)) continue;
    if (isTestFile(s.file)) continue;
    const f = c.files.get(s.file);
    const app = c.top(f.n);
    if (s.kind === "file" && /(?:^|\/)pages\/.*\.[cm]?[jt]sx?$/.test(s.file) && !appImportsNext(c, app)) continue;
    const id = "screen:" + app + ":" + s.url;
    if (screens.has(id)) continue;
    const stem = path.posix.basename(s.file).replace(/\.[^.]+$/, "").toLowerCase();
    const name = f.auto && (PAGE_STEMS.has(stem) || /^\[.*\]$/.test(stem)) ? nameFromUrl(c, s.url) : f.name;
    screens.set(id, { id, app, url: s.url, file: s.file, name, d: f.d ?? "", behind: [] });
  }
  const list = [...screens.values()].sort((a, b) => (a.app < b.app ? -1 : a.app > b.app ? 1 : a.url < b.url ? -1 : a.url > b.url ? 1 : 0));
  for (const s of list) s.behind = behindOf(c, s);
  return list;
}

/** Whether a file uses an imported name beyond its import (a bare or unreadable file counts as using it). */
function usesAny(/** @type {string | null} */ text, /** @type {string[]} */ names) {
  const real = names.filter((n) => n && n !== "*" && n !== "default" && /^[A-Za-z_$][\w$]*$/.test(n));
  if (text === null || !real.length) return true;
  return real.some((n) => (text.match(new RegExp("(?<![\\w$])" + n.replace(/\$/g, "\\$") + "(?![\\w$])", "g")) ?? []).length >= 2);
}

/** Components reached from the screen through the imports it uses, depth first ranked, building blocks skipped. */
function components(/** @type {ScreenCtx} */ c, /** @type {Screen} */ s) {
  const shared = Math.max(6, Math.ceil((c.appSize.get(s.app) ?? 0) * 0.05));
  /** @type {{ file: string, depth: number }[]} */
  const out = [];
  const seen = new Set([s.file]);
  let frontier = [s.file];
  for (let depth = 1; depth <= FOLLOW_DEPTH && frontier.length; depth++) {
    const next = [];
    for (const from of frontier) {
      const text = c.read(from);
      for (const e of c.edgesFrom.get(from) ?? []) {
        if (seen.has(e.to)) continue;
        seen.add(e.to);
        if (!usesAny(text, e.names)) continue;
        if (BUILDING_BLOCK.test(e.to) || (c.importers.get(e.to)?.size ?? 0) >= shared || isTestFile(e.to)) continue;
        if (NOT_COMPONENT_KINDS.has(c.kindOf(e.to) ?? "") || DATA_LIKE.test(e.to)) continue;
        out.push({ file: e.to, depth });
        next.push(e.to);
      }
    }
    frontier = next;
  }
  return out;
}

/** The screen's requests: calls of the screen and its components, ranked by depth and first use. */
function requests(/** @type {ScreenCtx} */ c, /** @type {{ file: string, depth: number }[]} */ reached) {
  const depth = new Map(reached.map((r) => [r.file, r.depth]));
  const calls = (c.scan.http ?? []).filter((/** @type {any} */ h) => depth.has(h.from))
    .sort((/** @type {any} */ a, /** @type {any} */ b) => /** @type {number} */ (depth.get(a.from)) - /** @type {number} */ (depth.get(b.from)) || (a.line ?? 0) - (b.line ?? 0));
  /** @type {number[]} */
  const out = [];
  for (const h of calls) {
    const i = c.routeAt.get(h.to + "\0" + h.method + "\0" + h.path);
    if (i !== undefined && !out.includes(i)) out.push(i);
  }
  return out;
}

/** @param {ScreenCtx} c @param {Screen} s @returns {BehindItem[]} */
function behindOf(c, s) {
  const comps = components(c, s);
  const reqs = requests(c, [{ file: s.file, depth: 0 }, ...comps]);
  const routeName = (/** @type {number} */ i) => lowerFirst(c.g.routes[i].name);
  /** @type {Map<string, number[]>} */
  const handled = new Map();
  for (const i of reqs) {
    const list = handled.get(c.g.routes[i].f);
    if (list) list.push(i);
    else handled.set(c.g.routes[i].f, [i]);
  }
  // Lists in the order found, each with a set that answers whether it holds
  // a file: a search of the list for each import cost their square.
  const servers = [...handled.keys()];
  const isServer = new Set(servers);
  for (const h of [...servers]) {
    for (const e of c.edgesFrom.get(h) ?? []) {
      if (isServer.has(e.to) || c.kindOf(e.to) === "data" || DATA_LIKE.test(e.to) || BUILDING_BLOCK.test(e.to)) continue;
      servers.push(e.to);
      isServer.add(e.to);
      handled.set(e.to, handled.get(h) ?? []);
    }
  }
  /** @type {Set<string>} */
  const dataFound = new Set();
  for (const from of servers) {
    for (const e of c.edgesFrom.get(from) ?? []) if (c.kindOf(e.to) === "data" || DATA_LIKE.test(e.to)) dataFound.add(e.to);
  }
  const data = [...dataFound];
  const reachedFiles = new Set(["f:" + s.file, ...comps.map((x) => "f:" + x.file), ...servers.map((x) => "f:" + x), ...data.map((x) => "f:" + x)]);
  /** @type {Set<string>} */
  const outsideFound = new Set();
  for (const l of c.g.links) {
    if (reachedFiles.has(l.a) && l.b.startsWith("n:") && c.nodes.get(l.b.slice(2))?.kind === "external") outsideFound.add(l.b);
  }
  const outside = [...outsideFound];
  const take = budget(comps.length, reqs.length, servers.length, data.length, outside.length);
  const serverNote = (/** @type {string} */ f) => {
    const list = handled.get(f) ?? [];
    if (!list.length) return c.t("Código do servidor desta tela", "Server code behind this screen");
    const more = list.length > 1 ? c.t(" (e mais " + (list.length - 1) + ")", " (and " + (list.length - 1) + " more)") : "";
    return c.t("Código do servidor que trata ", "Server code that handles ") + routeName(list[0]) + more;
  };
  return /** @type {BehindItem[]} */ ([
    { kind: "screen", ref: "f:" + s.file, note: c.t("A própria tela", "The screen itself") },
    ...comps.slice(0, take.parts).map((x) => ({ kind: "part", ref: "f:" + x.file, note: c.t("Um componente desta tela", "A component on this screen") })),
    ...reqs.slice(0, take.requests).map((i) => ({ kind: "request", ref: "r:" + i, note: c.t("Pede ao servidor para ", "Asks the server to ") + routeName(i) })),
    ...servers.slice(0, take.servers).map((f) => ({ kind: "server", ref: "f:" + f, note: serverNote(f) })),
    ...data.slice(0, take.data).map((f) => ({ kind: "data", ref: "f:" + f, note: c.t("Onde os dados ficam guardados", "Where the data is kept") })),
    ...outside.slice(0, take.outside).map((ref) => ({ kind: "outside", ref, note: c.t("Um serviço de fora que esta tela usa", "An outside service this screen relies on") })),
  ]).slice(0, MAX_BEHIND);
}

const lowerFirst = (/** @type {string} */ s) => (s ? s[0].toLowerCase() + s.slice(1) : s);

/**
 * The budget of 15 items besides the screen: 4 components (fewer leave room
 * for up to 2 more requests), 4 to 6 requests, 3 servers, 2 data, 2 outside,
 * and the spare room to components (6), servers (5), outside (3), data (3).
 */
export function budget(/** @type {number} */ parts, /** @type {number} */ requests, /** @type {number} */ servers, /** @type {number} */ data, /** @type {number} */ outside) {
  const take = { parts: Math.min(parts, 4), requests: 0, servers: Math.min(servers, 3), data: Math.min(data, 2), outside: Math.min(outside, 2) };
  take.requests = Math.min(requests, 4 + Math.min(2, 4 - take.parts));
  let spare = MAX_BEHIND - 1 - (take.parts + take.requests + take.servers + take.data + take.outside);
  for (const [k, cap, have] of /** @type {[keyof typeof take, number, number][]} */ ([["parts", 6, parts], ["servers", 5, servers], ["outside", 3, outside], ["data", 3, data]])) {
    const more = Math.max(0, Math.min(spare, Math.min(cap, have) - take[k]));
    take[k] += more;
    spare -= more;
  }
  return take;
}
