// @ts-check
// Extraction of one source file by regular expressions: imports, exported
// symbols, HTTP routes and mounts, HTTP calls and hosts, doc comments and the
// language extras (Python routers, Go functions and their docs, the JVM
// package, Swift types, Firebase functions, triggers and callable helpers).
// No parser: comments are blanked first (keeping every line number), strings
// are stepped over, and each rule looks at a bounded window so that no input
// makes a pattern run away.
import { execAtLineStart, lineOf, lineStarts, matchesOnMarkedLines } from "./common.mjs";

export const JS_FAMILY = new Set(["typescript", "javascript", "vue", "svelte", "astro"]);
export const HTTP_METHODS = Object.freeze(["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"]);
const METHOD_SET = new Set(HTTP_METHODS);
const CALL_LINE_LIMIT = 500;
const ARG_WINDOW = 4000;

/**
 * @typedef {{ spec: string, names: string[], bind: Record<string, string>, line: number, kind: string,
 *   dynamic?: boolean }} Import
 * @typedef {{ name: string, kind: string, line: number, default?: boolean, doc?: string }} Sym
 * @typedef {{ method: string, path: string, line: number, router: string | null, framework: string,
 *   handler?: string, doc?: string, mw?: string[] }} Route
 * @typedef {{ router: string | null, prefix: string, target?: string, spec?: string, line: number,
 *   mw: string[], framework: string, replace?: boolean }} Mount
 * @typedef {{ prefix: string, mw: string[], parent?: string }} RouterDef
 * @typedef {{ method: string | null, path: string, line: number }} Call
 * @typedef {{ host: string, line: number }} Host
 * @typedef {{ name: string, kind: string, line: number, wraps?: string, doc?: string }} FirebaseFn
 * @typedef {{ name: string, provider: string, watch: string, line: number }} Trigger
 * @typedef {{ local: string, arg: string, line: number }} ImportedCall
 * @typedef {{ spec: string, from: string, as: string, line: number }} Reexport
 * @typedef {{
 *   imports: Import[], symbols: Sym[], routes: Route[], mounts: Mount[], routers: Record<string, RouterDef>,
 *   calls: Call[], hosts: Host[], doc?: string, defaultRouter?: string,
 *   firebase?: FirebaseFn[], triggers?: Trigger[], callableHelpers?: string[], importedCalls?: ImportedCall[],
 *   reexports?: Reexport[], goPackage?: string, goFuncs?: Record<string, string>, jvmPackage?: string,
 *   swiftTypes?: string[]
 * }} Extraction
 */

// ---------------------------------------------------------------- comment blanking

/** @param {string} lang */
export function commentStyle(lang) {
  if (lang === "typescript" || lang === "javascript") return "js";
  if (lang === "vue" || lang === "svelte" || lang === "astro") return "web";
  if (lang === "python") return "py";
  if (lang === "go") return "go";
  if (lang === "html") return "html";
  if (lang === "sql") return "sql";
  if (lang === "lua") return "lua";
  if (lang === "hs" || lang === "elm") return "hs";
  if (["ruby", "shell", "elixir", "r", "jl", "powershell", "graphql", "yaml", "yml", "toml", "env", "ini",
    "cfg", "conf", "properties", "dockerfile", "makefile", "requirements", "procfile", "gemfile"].includes(lang)) {
    return "hash";
  }
  if (lang === "php" || lang === "terraform") return "c#";
  if (["erl", "clj", "ml"].includes(lang)) return "none";
  return "c";
}

/** Blanks [from, to) except line feeds: one space per UTF-16 unit, line by line. */
function blankRange(/** @type {string[]} */ out, /** @type {string} */ src, /** @type {number} */ from, /** @type {number} */ to) {
  let at = from;
  for (let nl = src.indexOf("\n", at); nl >= 0 && nl < to; nl = src.indexOf("\n", at)) {
    out.push(" ".repeat(nl - at) + "\n");
    at = nl + 1;
  }
  out.push(" ".repeat(to - at));
}

/** Steps over a quoted string; an unterminated one (at a line feed) is a plain character. */
function skipQuoted(/** @type {string} */ src, /** @type {number} */ i, /** @type {string} */ q) {
  for (let j = i + 1; j < src.length; j++) {
    const c = src[j];
    if (c === "\\") j++;
    else if (c === q) return j + 1;
    else if (c === "\n") return i + 1;
  }
  return i + 1;
}

/** Steps over a triple-quoted string; unterminated runs to the end. */
function skipTriple(/** @type {string} */ src, /** @type {number} */ i, /** @type {string} */ q3) {
  const end = src.indexOf(q3, i + 3);
  return end < 0 ? src.length : end + 3;
}

const REGEX_KEYWORDS = new Set(["return", "typeof", "case", "do", "else", "in", "of", "new", "delete", "void", "throw", "yield", "await"]);

/** Whether a "/" at i can open a regular expression literal (by what precedes it). */
function regexAllowed(/** @type {string} */ src, /** @type {number} */ i) {
  let j = i - 1;
  while (j >= 0 && (src[j] === " " || src[j] === "\t" || src[j] === "\n" || src[j] === "\r")) j--;
  if (j < 0) return true;
  const p = src[j];
  if ("(,=:[!&|?{};+-*%<>~^".includes(p)) return true;
  if (/[\w$]/.test(p)) {
    let k = j;
    while (k >= 0 && /[\w$]/.test(src[k])) k--;
    return REGEX_KEYWORDS.has(src.slice(k + 1, j + 1));
  }
  return false;
}

/** Steps over a regular expression literal, or returns i + 1 when it is none. */
function skipRegex(/** @type {string} */ src, /** @type {number} */ i) {
  let inClass = false;
  const limit = Math.min(src.length, i + 1000);
  for (let j = i + 1; j < limit; j++) {
    const c = src[j];
    if (c === "\n") return i + 1;
    if (c === "\\") j++;
    else if (c === "[") inClass = true;
    else if (c === "]") inClass = false;
    else if (c === "/" && !inClass) {
      j++;
      while (j < src.length && /[a-z]/.test(src[j])) j++;
      return j;
    }
  }
  return i + 1;
}

/**
 * The characters cRanges stops at: braces only where a template can resume
 * after one (js), a backtick only where it opens something (js, raw), "#"
 * and "<" only where they open a comment. At any other character the scan
 * would only step on, so the search passes it by.
 * @param {{ js?: boolean, raw?: boolean, hash?: boolean, html?: boolean }} o
 */
function cStops(o) {
  const stops = "\\/'\"" + (o.js ? "`{}" : o.raw ? "`" : "") + (o.hash ? "#" : "") + (o.html ? "<" : "");
  let re = STOPS.get(stops);
  if (!re) STOPS.set(stops, (re = new RegExp("[" + stops + "]", "g")));
  return re;
}
/** The stop patterns made so far, by their characters (cRanges sets lastIndex before each search). @type {Map<string, RegExp>} */
const STOPS = new Map();

/**
 * Comment ranges of C-family text. `js` adds regular expression literals and
 * template literals with nested `${}`; `go` reads backticks as raw strings;
 * `hash` also takes "#" comments.
 * @param {string} src
 * @param {{ js?: boolean, raw?: boolean, hash?: boolean, html?: boolean }} o
 * @returns {[number, number][]}
 */
function cRanges(src, o) {
  /** @type {[number, number][]} */
  const ranges = [];
  const re = cStops(o);
  /** @type {number[]} brace depths at which an open template resumes */
  const templates = [];
  let depth = 0;
  let i = 0;
  while (i < src.length) {
    re.lastIndex = i;
    // A test, not an exec: no match array per character found; the pattern is one character long.
    if (!re.test(src)) break;
    i = re.lastIndex - 1;
    const c = src[i];
    if (c === "/") {
      const n = src[i + 1];
      if (n === "/") {
        const end = src.indexOf("\n", i);
        const stop = end < 0 ? src.length : end;
        ranges.push([i, stop]);
        i = stop;
      } else if (n === "*") {
        const end = src.indexOf("*/", i + 2);
        const stop = end < 0 ? src.length : end + 2;
        ranges.push([i, stop]);
        i = stop;
      } else i = o.js && regexAllowed(src, i) ? skipRegex(src, i) : i + 1;
    } else if (c === "#") {
      if (o.hash && (i === 0 || /\s/.test(src[i - 1]))) {
        const end = src.indexOf("\n", i);
        const stop = end < 0 ? src.length : end;
        ranges.push([i, stop]);
        i = stop;
      } else i++;
    } else if (c === "<") {
      if (src.startsWith("<!--", i)) {
        const end = src.indexOf("-->", i + 4);
        const stop = end < 0 ? src.length : end + 3;
        ranges.push([i, stop]);
        i = stop;
      } else i++;
    } else if (c === "'" ) i = skipQuoted(src, i, c);
    else if (c === '"') i = src.startsWith('"""', i) ? skipTriple(src, i, '"""') : skipQuoted(src, i, c);
    else if (c === "`") {
      if (o.js) i = templateBody(src, i + 1, templates, depth);
      else if (o.raw) {
        const end = src.indexOf("`", i + 1);
        i = end < 0 ? src.length : end + 1;
      } else i++;
    } else if (c === "{") {
      depth++;
      i++;
    } else {
      // "}"
      if (templates.length && templates[templates.length - 1] === depth) {
        templates.pop();
        i = templateBody(src, i + 1, templates, depth);
      } else {
        depth = Math.max(0, depth - 1);
        i++;
      }
    }
  }
  return ranges;
}

/** Scans template text from i: returns past the closing backtick, or past a "${" (pushing the resume depth). */
function templateBody(/** @type {string} */ src, /** @type {number} */ i, /** @type {number[]} */ templates, /** @type {number} */ depth) {
  for (let j = i; j < src.length; j++) {
    const c = src[j];
    if (c === "\\") j++;
    else if (c === "`") return j + 1;
    else if (c === "$" && src[j + 1] === "{") {
      templates.push(depth);
      return j + 2;
    }
  }
  return src.length;
}

/** Comment ranges of Python text: "#" comments, strings and triple-quoted strings stepped over. */
function pyRanges(/** @type {string} */ src) {
  /** @type {[number, number][]} */
  const ranges = [];
  const re = /[#'"]/g;
  let i = 0;
  while (i < src.length) {
    re.lastIndex = i;
    if (!re.test(src)) break;
    i = re.lastIndex - 1;
    const c = src[i];
    if (c === "#") {
      const end = src.indexOf("\n", i);
      const stop = end < 0 ? src.length : end;
      ranges.push([i, stop]);
      i = stop;
    } else if (src.startsWith(c + c + c, i)) i = skipTriple(src, i, c + c + c);
    else i = skipQuoted(src, i, c);
  }
  return ranges;
}

/** Comment ranges of "#" languages: a "#" after white space (or at a line start) outside strings. */
function hashRanges(/** @type {string} */ src) {
  /** @type {[number, number][]} */
  const ranges = [];
  const re = /[#'"]/g;
  let i = 0;
  while (i < src.length) {
    re.lastIndex = i;
    if (!re.test(src)) break;
    i = re.lastIndex - 1;
    if (src[i] !== "#") i = skipQuoted(src, i, src[i]);
    else if (i === 0 || /\s/.test(src[i - 1])) {
      const end = src.indexOf("\n", i);
      const stop = end < 0 ? src.length : end;
      ranges.push([i, stop]);
      i = stop;
    } else i++;
  }
  return ranges;
}

/** Comment ranges of HTML: `<!-- -->` blocks. */
function htmlRanges(/** @type {string} */ src) {
  /** @type {[number, number][]} */
  const ranges = [];
  for (let at = src.indexOf("<!--"); at >= 0; at = src.indexOf("<!--", at)) {
    const end = src.indexOf("-->", at + 4);
    const stop = end < 0 ? src.length : end + 3;
    ranges.push([at, stop]);
    at = stop;
  }
  return ranges;
}

/** Comment ranges for "--" line comments with a block form (SQL, Lua, Haskell). */
function dashRanges(/** @type {string} */ src, /** @type {string} */ open, /** @type {string} */ close) {
  /** @type {[number, number][]} */
  const ranges = [];
  const re = /[-'"\/{\[]/g;
  let i = 0;
  while (i < src.length) {
    re.lastIndex = i;
    if (!re.test(src)) break;
    i = re.lastIndex - 1;
    const c = src[i];
    if (src.startsWith(open, i)) {
      const end = src.indexOf(close, i + open.length);
      const stop = end < 0 ? src.length : end + close.length;
      ranges.push([i, stop]);
      i = stop;
    } else if (c === "-" && src[i + 1] === "-") {
      const end = src.indexOf("\n", i);
      const stop = end < 0 ? src.length : end;
      ranges.push([i, stop]);
      i = stop;
    } else if (c === "'" || c === '"') i = skipQuoted(src, i, c);
    else i++;
  }
  return ranges;
}

/**
 * The text with every comment replaced by spaces (line feeds kept), so that
 * offsets and line numbers stay those of the original. `latin1`: the caller
 * knows that no code unit of the text is above 255 (it was ASCII bytes), so
 * a text with much to blank is blanked as bytes in one copy instead of joined
 * from pieces (for a few short comments the pieces cost less).
 * @param {string} src
 * @param {string} lang
 * @param {boolean} [latin1]
 */
export function blankComments(src, lang, latin1 = false) {
  const style = commentStyle(lang);
  /** @type {[number, number][]} */
  let ranges;
  if (style === "js") ranges = cRanges(src, { js: true });
  else if (style === "web") ranges = cRanges(src, { js: true, html: true });
  else if (style === "go") ranges = cRanges(src, { raw: true });
  else if (style === "c") ranges = cRanges(src, {});
  else if (style === "c#") ranges = cRanges(src, { hash: true });
  else if (style === "hash") ranges = hashRanges(src);
  else if (style === "html") ranges = htmlRanges(src);
  else if (style === "py") ranges = pyRanges(src);
  else if (style === "sql") ranges = dashRanges(src, "/*", "*/");
  else if (style === "lua") ranges = dashRanges(src, "--[[", "]]");
  else if (style === "hs") ranges = dashRanges(src, "{-", "-}");
  else ranges = [];
  if (!ranges.length) return src;
  if (latin1 && blankedLength(ranges) >= BYTES_BLANKED) return blankedBytes(src, ranges);
  /** @type {string[]} */
  const out = [];
  let at = 0;
  for (const [a, b] of ranges) {
    out.push(src.slice(at, a));
    blankRange(out, src, a, b);
    at = b;
  }
  out.push(src.slice(at));
  return out.join("");
}

/** The blanked characters from which blanking as bytes costs less than joining pieces. */
const BYTES_BLANKED = 2048;

const blankedLength = (/** @type {[number, number][]} */ ranges) => ranges.reduce((n, [a, b]) => n + b - a, 0);

/** blankComments' output for a text whose code units are all below 256: its bytes, the ranges filled with spaces, their line feeds put back. */
function blankedBytes(/** @type {string} */ src, /** @type {[number, number][]} */ ranges) {
  const bytes = Buffer.from(src, "latin1");
  for (const [a, b] of ranges) {
    bytes.fill(32, a, b);
    for (let nl = src.indexOf("\n", a); nl >= 0 && nl < b; nl = src.indexOf("\n", nl + 1)) bytes[nl] = 10;
  }
  return bytes.toString("latin1");
}

// ---------------------------------------------------------------- doc comments

const NOTICE = /copyright|licen[cs]e|spdx|eslint|prettier|tslint|jshint|@ts-|pylint|noqa|type:\s*ignore|coding[:=]|generated by|do not edit|istanbul|@flow|nolint|auto-?generated/i;

/** A comment line without its markers (/**, *, //, #, --, the quotes of a docstring) at either end. */
function stripMarkers(/** @type {string} */ line0) {
  let s = line0.trim();
  let i = 0;
  while (i < s.length && "/*#-!".includes(s[i])) i++;
  if (i === 0 && (s.startsWith('"""') || s.startsWith("'''"))) i = 3;
  s = s.slice(i);
  let j = s.length;
  if (s.endsWith('"""') || s.endsWith("'''")) j -= 3;
  else while (j >= 2 && s[j - 1] === "/" && s[j - 2] === "*") {
    j -= 2;
    while (j > 0 && s[j - 1] === "*") j--;
  }
  return s.slice(0, j).trim();
}

/**
 * A doc comment cleaned: its first paragraph without tag lines or rules,
 * notices and short texts rejected, the first sentence of 20 to 220
 * characters or the text cut at a word before 217 characters plus "…".
 * @param {string} raw
 * @returns {string | undefined}
 */
export function cleanDoc(raw) {
  // Most docs are one line (a one-line docstring): splitting one costs a call into the runtime.
  return cleanLines(raw.includes("\n") ? raw.split("\n") : [raw]);
}

/** cleanDoc of a comment's lines (none holding a line feed). */
function cleanLines(/** @type {string[]} */ lines) {
  /** @type {string[]} */
  const kept = [];
  for (const line0 of lines) {
    const line = stripMarkers(line0);
    if (!line) {
      if (kept.length) break;
      continue;
    }
    if (/^[@:][A-Za-z]/.test(line) || /^(Args|Arguments|Returns|Raises|Parameters|Example|Examples):?$/.test(line)) {
      if (kept.length) break;
      continue;
    }
    if (/^[\s\-=*_#~+]{3,}$/.test(line)) continue;
    kept.push(line);
  }
  const joined = kept.join(" ");
  // Most docs have no white space to fold (no run of two, none but spaces): the copy is spared.
  const text = (/\s\s|[^\S ]/.test(joined) ? joined.replace(/\s+/g, " ") : joined).trim();
  if (text.length < 8 || NOTICE.test(text)) return undefined;
  const first = /^(.+?[.!?])(?:\s|$)/.exec(text);
  if (first && first[1].length >= 20 && first[1].length <= 220) return first[1];
  if (text.length <= 220) return text;
  const cut = text.slice(0, 217);
  const space = cut.lastIndexOf(" ");
  return (space > 0 ? cut.slice(0, space) : cut) + "…";
}

/** The raw text of a file's leading comment, by the language's comment style. */
function leadingComment(/** @type {string[]} */ lines, /** @type {string} */ lang) {
  let i = 0;
  const style = commentStyle(lang);
  const skippable = (/** @type {string} */ l) =>
    l.startsWith("#!") || /^#.*coding[:=]/.test(l) || /^['"]use (client|server|strict)['"];?$/.test(l) || l === "";
  while (i < lines.length && skippable(lines[i].trim())) i++;
  const first = (lines[i] ?? "").trim();
  if (style === "py") {
    const m = /^[rRuU]?("""|''')/.exec(first);
    if (m) {
      const q = m[1];
      const rest = first.slice(m[0].length);
      if (rest.includes(q)) return rest.slice(0, rest.indexOf(q));
      const body = [rest];
      for (let j = i + 1; j < lines.length && j < i + 200; j++) {
        const at = lines[j].indexOf(q);
        if (at >= 0) return body.concat(lines[j].slice(0, at)).join("\n");
        body.push(lines[j]);
      }
      return body.join("\n");
    }
  }
  if (style === "py" || style === "hash") return runOf(lines, i, "#");
  if (first.startsWith("/*")) {
    const body = [];
    for (let j = i; j < lines.length && j < i + 200; j++) {
      body.push(lines[j]);
      if (lines[j].includes("*/")) break;
    }
    return body.join("\n");
  }
  if (style === "sql" || style === "lua" || style === "hs") return runOf(lines, i, "--");
  return runOf(lines, i, "//");
}

function runOf(/** @type {string[]} */ lines, /** @type {number} */ i, /** @type {string} */ marker) {
  const body = [];
  for (let j = i; j < lines.length && lines[j].trim().startsWith(marker); j++) body.push(lines[j]);
  return body.join("\n");
}

/**
 * A file's doc: its leading comment, cleaned. `lines`, when given, are the
 * source's lines, taken as they are for a source within the head's length.
 * @param {string} source @param {string} lang @param {string[]} [lines]
 */
export function fileDoc(source, lang, lines) {
  if (source.length <= 20000) return cleanDoc(leadingComment(lines ?? source.split("\n"), lang));
  return cleanDoc(leadingComment(source.slice(0, 20000).split("\n"), lang));
}

/**
 * The doc of a declaration at 0-based line idx: the comment block just above
 * it (annotations skipped), or for Python the docstring below it.
 * @param {string[]} lines raw source lines
 * @param {number} idx
 * @param {string} lang
 */
export function declarationDoc(lines, idx, lang) {
  if (lang === "python") {
    const below = pyDocstring(lines, idx);
    if (below) return below;
  }
  let j = idx - 1;
  while (j >= 0 && /^\s*(@|#\[)/.test(lines[j])) j--;
  if (j < 0) return undefined;
  const line = lines[j].trim();
  if (line.endsWith("*/")) {
    const body = [];
    for (let k = j; k >= 0 && k > j - 200; k--) {
      body.unshift(lines[k]);
      if (lines[k].includes("/*")) break;
    }
    return cleanLines(body);
  }
  for (const marker of ["//", "#", "--"]) {
    if (line.startsWith(marker) && !line.startsWith("#[")) {
      const body = [];
      for (let k = j; k >= 0 && lines[k].trim().startsWith(marker); k--) body.unshift(lines[k]);
      return cleanLines(body);
    }
  }
  return undefined;
}

/**
 * The line that ends a Python block header starting at idx (a `def` or
 * `class` whose parameters may span lines): where its brackets close and a
 * colon follows; at most 20 lines on.
 * @param {string[]} lines @param {number} idx
 */
export function headerEnd(lines, idx) {
  let depth = 0;
  for (let k = idx; k < Math.min(lines.length, idx + 20); k++) {
    const l = lines[k];
    let after = 0;
    for (let i = 0; i < l.length; i++) {
      const c = l[i];
      if (c === "(" || c === "[" || c === "{") depth++;
      else if (c === ")" || c === "]" || c === "}") {
        depth--;
        after = i;
      }
    }
    if (depth <= 0 && l.indexOf(":", after) >= 0) return k;
  }
  return idx;
}

function pyDocstring(/** @type {string[]} */ lines, /** @type {number} */ idx) {
  let j = headerEnd(lines, idx);
  const header = lines[j];
  // Most headers hold no comment: the line is cut only where one can start.
  if (/:\s*\S/.test((header.includes("#") ? header.replace(/#.*$/, "") : header).slice(header.lastIndexOf(")") + 1)) && !/:\s*(#.*)?$/.test(header)) return undefined;
  j++;
  while (j < lines.length && lines[j].trim() === "") j++;
  const m = /^\s*[rRuU]?("""|''')/.exec(lines[j] ?? "");
  if (!m) return undefined;
  // The docstring ends on its first line when that closes it, else at the first later line holding its quotes: no line past it is read.
  const limit = Math.min(lines.length, j + 200);
  const rest = lines[j].slice(m[0].length);
  const close = rest.indexOf(m[1]);
  // Closed on its line, it is the text between the quotes: what leadingComment reads of that one trimmed line.
  if (close >= 0) return cleanDoc(rest.slice(0, close));
  let end = j + 1;
  while (end < limit && !lines[end].includes(m[1])) end++;
  return cleanDoc(leadingComment(lines.slice(j, Math.min(limit, end + 1)).map((l) => l.trim()), "python"));
}

// ---------------------------------------------------------------- small scanners

/**
 * The top-level arguments of a call whose "(" is at `open`: texts split on
 * commas outside brackets and strings, and the offset past the ")".
 * @param {string} text
 * @param {number} open
 */
export function callArgs(text, open) {
  /** @type {string[]} */
  const args = [];
  let depth = 0;
  let start = open + 1;
  const limit = Math.min(text.length, open + ARG_WINDOW);
  for (let i = open; i < limit; i++) {
    const c = text[i];
    if (c === "'" || c === '"' || c === "`") {
      const j = c === "`" ? text.indexOf("`", i + 1) : skipQuoted(text, i, c) - 1;
      if (j < 0) break;
      i = j;
    } else if (c === "(" || c === "[" || c === "{") depth++;
    else if (c === ")" || c === "]" || c === "}") {
      depth--;
      if (depth === 0) {
        const last = text.slice(start, i).trim();
        if (last || args.length) args.push(last);
        return { args, end: i + 1 };
      }
    } else if (c === "," && depth === 1) {
      args.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  return { args, end: limit };
}

/**
 * The offset of the bracket matching the one at `open`, strings stepped over; -1 when none.
 * `known` holds the answers for brackets after `open` (asked with the same
 * limit): a scan that meets one steps to its match, which keeps the cost of
 * asking for many nested brackets, innermost first, in proportion to the text.
 * @param {string} text @param {number} open @param {Map<number, number>} [known]
 */
export function matchBracket(text, open, limit = 200000, known) {
  let depth = 0;
  const stop = Math.min(text.length, open + limit);
  for (let i = open; i < stop; i++) {
    const c = text[i];
    if (c === "'" || c === '"' || c === "`") {
      const j = c === "`" ? text.indexOf("`", i + 1) : skipQuoted(text, i, c) - 1;
      if (j < 0) return -1;
      i = j;
    } else if (i > open && known?.has(i)) {
      // From there this scan runs as that one did, one level deeper: it
      // comes back to this depth at that match, or never before its stop.
      const end = /** @type {number} */ (known.get(i));
      if (end < 0 || end >= stop) return -1;
      i = end;
    } else if (c === "{" || c === "(" || c === "[") depth++;
    else if (c === "}" || c === ")" || c === "]") {
      depth--;
      if (depth === 0) return i;
    }
  }
  return -1;
}

/** The first quoted literal of a text ('', "", `` or a Python prefix), or null. */
export function firstString(/** @type {string} */ s) {
  const m = /(?:^|[^\w])[rbfu]?(['"`])((?:\\.|(?!\1)[^\\\n]){0,2000})\1/.exec(s);
  return m ? m[2] : null;
}

/** The identifier an argument names: `auth`, `auth(...)`, `a.b` (kept whole). */
function identOf(/** @type {string} */ arg) {
  const m = /^(?:await\s+)?([A-Za-z_$][\w$]*(?:\.[A-Za-z_$][\w$]*)*)/.exec(arg);
  return m ? m[1] : null;
}

/** The middleware names in route or mount arguments (identifiers, calls, arrays). */
function middlewareNames(/** @type {string[]} */ args) {
  /** @type {string[]} */
  const names = [];
  for (const arg of args) {
    if (/^(async\s+)?(function\b|\(|[A-Za-z_$][\w$]*\s*=>)/.test(arg)) continue;
    const inner = arg.startsWith("[") || arg.startsWith("{") ? arg.slice(1) : arg;
    for (const part of inner.split(",")) {
      const t = part.trim().replace(/^[\w$]+\s*:\s*\[?/, "");
      const id = identOf(t);
      if (id && !/^(true|false|null|undefined)$/.test(id)) names.push(id);
    }
  }
  return names;
}

/** Text context shared by the language extractors. */
class Ctx {
  /** @param {string} source @param {string} lang @param {string} file @param {string} [blanked] @param {number[]} [starts] of `blanked` */
  constructor(source, lang, file, blanked, starts) {
    this.source = source;
    this.lang = lang;
    this.file = file;
    this.text = blanked ?? blankComments(source, lang);
    this.starts = (blanked !== undefined && starts) || lineStarts(this.text);
    /** @type {string[] | undefined} */
    this._raw = undefined;
    /** @type {string[] | undefined} */
    this._lines = undefined;
    /** @type {Map<string, number> | undefined} */
    this._decls = undefined;
  }
  get raw() {
    return (this._raw ??= this.source.split("\n"));
  }
  get lines() {
    return (this._lines ??= this.text.split("\n"));
  }
  /** @param {number} offset */
  line(offset) {
    return lineOf(this.starts, offset);
  }
  /** @param {number} line 1-based */
  doc(line) {
    return declarationDoc(this.raw, line - 1, this.lang);
  }
  /** The line of every named declaration of the file (the first of each name), found in one pass. */
  get declarations() {
    if (this._decls) return this._decls;
    /** @type {Map<string, number>} */
    const m = new Map();
    const re = /^[ \t]*(?:export\s+)?(?:default\s+)?(?:async\s+)?(?:(?:function\*?|def|func|fn|fun)\s+(?:\([^)\n]*\)\s*)?([A-Za-z_$][\w$]*)|(?:const|let|var)\s+([A-Za-z_$][\w$]*))/gm;
    for (let x = re.exec(this.text); x; x = re.exec(this.text)) {
      const name = x[1] ?? x[2];
      if (!m.has(name)) m.set(name, this.line(x.index));
    }
    return (this._decls = m);
  }
}

/** The first declaration at most 12 lines below a 1-based line: its name and line. */
function declarationBelow(/** @type {Ctx} */ ctx, /** @type {number} */ line) {
  const re =
    /^\s*(?:(?:export|public|private|protected|internal|static|final|async|override|suspend|open|pub(?:\([^)]*\))?|default)\s+)*(?:def|function|func|fn|fun|class|const|let|var|void|[\w<>\[\],.?]+)\s+\*?\s*([A-Za-z_$][\w$]*)\s*[(=<:]/;
  for (let i = line; i < Math.min(ctx.lines.length, line + 12); i++) {
    const l = ctx.lines[i];
    if (/^\s*(@|#\[)/.test(l)) continue;
    const m = re.exec(l);
    if (m && !/^(if|for|while|switch|return|new|else)$/.test(m[1])) return { name: m[1], line: i + 1 };
  }
  return null;
}

/** The line of a named declaration in the file, for a handler's doc. */
function declarationLine(/** @type {Ctx} */ ctx, /** @type {string} */ name) {
  return ctx.declarations.get(name.replace(/^.*\./, "")) ?? null;
}

/** The doc of a named handler, when it is declared in the file. */
function handlerDoc(/** @type {Ctx} */ ctx, /** @type {string | undefined} */ name) {
  if (!name) return undefined;
  const line = declarationLine(ctx, name);
  return line ? ctx.doc(line) : undefined;
}

// ---------------------------------------------------------------- JavaScript family

const JS_ID = "[A-Za-z_$][\\w$]*";

/** Names of an import clause: default, `* as ns`, `{ a, b as c, type d }`. */
function importClause(/** @type {string} */ clause) {
  /** @type {Record<string, string>} */
  const bind = {};
  /** @type {string[]} */
  const names = [];
  let rest = clause.trim().replace(/^type\s+/, "");
  const brace = rest.indexOf("{");
  if (brace >= 0) {
    const close = rest.indexOf("}", brace);
    for (const part of rest.slice(brace + 1, close < 0 ? undefined : close).split(",")) {
      const m = /^\s*(?:type\s+)?([\w$]+|"[^"]*"|'[^']*')(?:\s+as\s+([\w$]+))?\s*$/.exec(part);
      if (!m) continue;
      const imported = m[1].replace(/^['"]|['"]$/g, "");
      names.push(imported);
      bind[m[2] ?? imported] = imported;
    }
    rest = rest.slice(0, brace) + (close < 0 ? "" : rest.slice(close + 1));
  }
  const ns = /\*\s*as\s+([\w$]+)/.exec(rest);
  if (ns) {
    names.push("*");
    bind[ns[1]] = "*";
    rest = rest.replace(ns[0], "");
  }
  const def = /^\s*([\w$]+)\s*(?:,|$)/.exec(rest);
  if (def) {
    names.push("default");
    bind[def[1]] = "default";
  }
  return { names, bind };
}

/** Bindings of a destructuring or a plain name before `= require(...)`. */
function requireBinding(/** @type {string} */ lhs) {
  /** @type {Record<string, string>} */
  const bind = {};
  const t = lhs.trim();
  if (t.startsWith("{")) {
    for (const part of t.slice(1, t.indexOf("}") < 0 ? undefined : t.indexOf("}")).split(",")) {
      const m = /^\s*([\w$]+)(?:\s*:\s*([\w$]+))?/.exec(part);
      if (m) bind[m[2] ?? m[1]] = m[1];
    }
  } else if (/^[\w$]+$/.test(t)) bind[t] = "*";
  return bind;
}

function jsImports(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const t = ctx.text;
  const re = /(?<![\w$.])(import|export)\b|(?<![\w$.])require\s*\(\s*(['"])([^'"\n]+)\2\s*\)/g;
  for (let m = re.exec(t); m; m = re.exec(t)) {
    const line = ctx.line(m.index);
    if (m[3] !== undefined) {
      const before = t.slice(t.lastIndexOf("\n", m.index) + 1, m.index);
      const lhs = /(?:const|let|var)\s+([\w$]+|\{[^}]*\})\s*=\s*(?:await\s+)?$/.exec(before);
      const bind = lhs ? requireBinding(lhs[1]) : {};
      const member = /^\s*\.\s*([\w$]+)/.exec(t.slice(re.lastIndex, re.lastIndex + 100));
      if (member && lhs && /^[\w$]+$/.test(lhs[1])) bind[lhs[1]] = member[1];
      out.imports.push({ spec: m[3], names: Object.values(bind).filter((n) => n !== "*"), bind, line, kind: "js" });
      continue;
    }
    const win = t.slice(re.lastIndex, re.lastIndex + 2000);
    if (m[1] === "import") {
      const dyn = /^\s*\(\s*(['"`])([^'"`\n$]+)\1\s*\)/.exec(win);
      if (dyn) {
        out.imports.push({ spec: dyn[2], names: [], bind: {}, line, kind: "js", dynamic: true });
        continue;
      }
      const bare = /^\s*(['"])([^'"\n]+)\1/.exec(win);
      if (bare) {
        out.imports.push({ spec: bare[2], names: [], bind: {}, line, kind: "js" });
        continue;
      }
      const from = /^\s+((?:type\s+)?[^;'"`()]*?)\bfrom\s*(['"])([^'"\n]+)\2/.exec(win);
      if (from) out.imports.push({ spec: from[3], ...importClause(from[1]), line, kind: "js" });
      continue;
    }
    const re2 = /^\s+(?:type\s+)?(\*(?:\s+as\s+([\w$]+))?|\{[^}]*\})\s*from\s*(['"])([^'"\n]+)\3/.exec(win);
    if (!re2) continue;
    /** @type {string[]} */
    const names = [];
    out.reexports ??= [];
    if (re2[1].startsWith("{")) {
      for (const part of re2[1].slice(1, -1).split(",")) {
        const p = /^\s*(?:type\s+)?([\w$]+)(?:\s+as\s+([\w$]+))?\s*$/.exec(part);
        if (!p) continue;
        names.push(p[1]);
        out.reexports.push({ spec: re2[4], from: p[1], as: p[2] ?? p[1], line });
      }
    } else {
      names.push("*");
      out.reexports.push({ spec: re2[4], from: "*", as: re2[2] ?? "*", line });
    }
    out.imports.push({ spec: re2[4], names, bind: {}, line, kind: "js" });
  }
}

function jsSymbols(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const t = ctx.text;
  const seen = new Map();
  /** @param {string} name @param {string} kind @param {number} line @param {boolean} [isDefault] */
  const add = (name, kind, line, isDefault) => {
    const known = seen.get(name);
    if (known) {
      if (isDefault) known.default = true;
      return;
    }
    /** @type {Sym} */
    const s = { name, kind, line };
    if (isDefault) s.default = true;
    const doc = ctx.doc(line);
    if (doc) s.doc = doc;
    seen.set(name, s);
    out.symbols.push(s);
  };
  // One pass finds the exports; each form is then tried right there.
  const decl =
    /export\s+(default\s+)?(?:declare\s+)?(?:abstract\s+)?(?:async\s+)?(function\s*\*?|class|const|let|var|interface|type|enum|namespace)\s+([A-Za-z_$][\w$]*)(\s*(?::[^=\n]*)?=\s*(?:async\s+)?(?:function\b|\([^)\n]*\)\s*(?::[^=\n]*)?=>|[\w$]+\s*=>))?/y;
  const anon = /export\s+default\s+(?:async\s+)?(function|class)\b\s*\*?\s*[({]/y;
  const named = /export\s+default\s+([A-Za-z_$][\w$]*)\s*;?[ \t]*$/my;
  const list = /export\s*(?:type\s*)?\{([^}]{0,2000})\}(?!\s*from)/y;
  for (let from = lineExport(t, 0); from >= 0; from = lineExport(t, from + 6)) {
    const line = ctx.line(from);
    let m;
    if ((decl.lastIndex = from, m = decl.exec(t))) {
      let kind = m[2].replace(/\s|\*/g, "");
      if (kind === "let" || kind === "var") kind = "const";
      if (kind === "const" && m[4]) kind = "function";
      add(m[3], kind, line, Boolean(m[1]));
    } else if ((anon.lastIndex = from, m = anon.exec(t))) add("default", m[1], line, true);
    else if ((named.lastIndex = from, m = named.exec(t))) {
      out.defaultRouter = m[1];
      add(m[1], "default", line, true);
    } else if ((list.lastIndex = from, m = list.exec(t))) {
      for (const part of m[1].split(",")) {
        const p = /^\s*(?:type\s+)?([\w$]+)(?:\s+as\s+([\w$]+))?\s*$/.exec(part);
        if (p) add(p[2] === "default" ? p[1] : p[2] ?? p[1], "const", line, p[2] === "default");
      }
    }
  }
  cjsExports(ctx, add, out);
}

/**
 * The next "export" at or after `from` that starts its line's text (only
 * spaces and tabs before it) and ends a word: what /^[ \t]*(?=export\b)/gm
 * finds, by a plain search for the word. -1 when there is none.
 */
function lineExport(/** @type {string} */ t, /** @type {number} */ from) {
  for (let i = t.indexOf("export", from); i >= 0; i = t.indexOf("export", i + 1)) {
    const after = t.charCodeAt(i + 6);
    // \b: no word character (A-Z, a-z, 0-9, _) follows.
    if ((after >= 48 && after <= 57) || (after >= 65 && after <= 90) || (after >= 97 && after <= 122) || after === 95) continue;
    let k = i - 1;
    while (k >= 0 && (t.charCodeAt(k) === 32 || t.charCodeAt(k) === 9)) k--;
    // ^ in multiline mode: the start of the text or just after a line terminator.
    const before = k < 0 ? -1 : t.charCodeAt(k);
    if (before === -1 || before === 10 || before === 13 || before === 0x2028 || before === 0x2029) return i;
  }
  return -1;
}

/** `module.exports = x`, `module.exports = { a, b }`, `exports.a = ...`. */
function cjsExports(/** @type {Ctx} */ ctx, /** @type {(n: string, k: string, l: number, d?: boolean) => void} */ add, /** @type {Extraction} */ out) {
  const t = ctx.text;
  if (!t.includes("exports")) return;
  const whole = /^[ \t]*module\.exports\s*=\s*(\{[^}]{0,2000}\}|[A-Za-z_$][\w$]*)/gm;
  for (let m = whole.exec(t); m; m = whole.exec(t)) {
    const line = ctx.line(m.index);
    if (!m[1].startsWith("{")) {
      out.defaultRouter = m[1];
      add(m[1], "default", line, true);
      continue;
    }
    for (const part of m[1].slice(1, -1).split(",")) {
      const p = /^\s*([\w$]+)/.exec(part);
      if (p) add(p[1], "const", line);
    }
  }
  const each = /^[ \t]*(?:module\.)?exports\.([A-Za-z_$][\w$]*)\s*=/gm;
  for (let m = each.exec(t); m; m = each.exec(t)) add(m[1], "const", ctx.line(m.index));
}

const ROUTER_MAKERS = /^(?:express(?:\.Router)?|Router|KoaRouter|Hono|OpenAPIHono|Fastify|fastify|Elysia|createRouter|polka|express\.default)$/;
const ROUTER_NAMES = /^(?:app|server|fastify|hono|router|routes|[a-z][\w$]*(?:Router|Routes|App))$/;

/** Router variables declared in the file (`express.Router()`, `new Hono().basePath("/x")`, ...). */
function jsRouters(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out, /** @type {Set<number>} */ routeLines) {
  const t = ctx.text;
  const re = /\b(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=\n]*)?=\s*(?:await\s+)?(?:new\s+)?([\w$.]+)\s*(?:<[^>\n]*>)?\s*\(/g;
  for (let m = re.exec(t); m; m = re.exec(t)) {
    if (!ROUTER_MAKERS.test(m[2])) continue;
    const { args, end } = callArgs(t, re.lastIndex - 1);
    let prefix = "";
    const opt = args.find((a) => /\bprefix\s*:/.test(a));
    if (opt) prefix = firstString(opt.slice(opt.indexOf("prefix"))) ?? "";
    const base = /^\s*\.\s*basePath\s*\(\s*(['"`])([^'"`\n]*)\1/.exec(t.slice(end, end + 200));
    if (base) prefix = base[2];
    out.routers[m[1]] = { prefix, mw: [] };
    routeLines.add(ctx.line(m.index));
  }
}

/**
 * The identifier just before a "." at `dot` (white space allowed between),
 * or "" — so that the patterns can start at the "." and run fast.
 * @param {string} t @param {number} dot
 */
export function receiverBefore(t, dot) {
  let j = dot - 1;
  while (j >= 0 && (t[j] === " " || t[j] === "\t" || t[j] === "\n" || t[j] === "\r")) j--;
  const end = j + 1;
  while (j >= 0 && /[\w$]/.test(t[j])) j--;
  const name = t.slice(j + 1, end);
  return /^[A-Za-z_$]/.test(name) ? name : "";
}

function isRouterVar(/** @type {Extraction} */ out, /** @type {string} */ name) {
  return name in out.routers || ROUTER_NAMES.test(name);
}

function jsFramework(/** @type {Ctx} */ ctx) {
  const t = ctx.text;
  // Each pattern holds its name: a text without the name is not searched for the quotes around it.
  if ((t.includes("hono") && /['"]hono['"/]/.test(t)) || t.includes("hono/")) return "hono";
  if (t.includes("fastify") && /['"]fastify['"]/.test(t)) return "fastify";
  if (t.includes("koa") && /['"]@?koa/.test(t)) return "koa";
  return "express";
}

function jsRoutes(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out, /** @type {Set<number>} */ routeLines) {
  const t = ctx.text;
  const framework = jsFramework(ctx);
  const re = /\.\s*(get|post|put|patch|delete|del|options|head|all|any)\s*(?:<[^>\n]*>\s*)?\(\s*(['"`])(\/[^'"`\n]*)\2/g;
  for (let m = re.exec(t); m; m = re.exec(t)) {
    const recv = receiverBefore(t, m.index);
    if (!recv || !isRouterVar(out, recv)) continue;
    const open = t.indexOf("(", m.index);
    const { args } = callArgs(t, open);
    const line = ctx.line(m.index);
    const method = m[1] === "all" || m[1] === "any" ? "ANY" : m[1] === "del" ? "DELETE" : m[1].toUpperCase();
    addJsRoute(ctx, out, { method, path: m[3], line, router: recv, framework }, args.slice(1));
    routeLines.add(line);
  }
  const chain = /\.\s*route\s*\(\s*(['"`])(\/[^'"`\n]*)\1\s*\)/g;
  for (let m = chain.exec(t); m; m = chain.exec(t)) {
    const recv = receiverBefore(t, m.index);
    if (!recv || !isRouterVar(out, recv)) continue;
    const tail = t.slice(chain.lastIndex, chain.lastIndex + 2000);
    const stop = tail.search(/;|\n\s*\n/);
    const body = stop < 0 ? tail : tail.slice(0, stop);
    const verbs = /\.\s*(get|post|put|patch|delete|all)\s*\(/g;
    for (let v = verbs.exec(body); v; v = verbs.exec(body)) {
      const { args } = callArgs(body, verbs.lastIndex - 1);
      const method = v[1] === "all" ? "ANY" : v[1].toUpperCase();
      const line = ctx.line(m.index);
      addJsRoute(ctx, out, { method, path: m[2], line, router: recv, framework }, args);
      routeLines.add(line);
    }
  }
  fastifyRouteObjects(ctx, out, routeLines);
}

/** A route with its handler (the last named argument) and middleware (the named ones before it). */
function addJsRoute(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out, /** @type {Route} */ route, /** @type {string[]} */ rest) {
  const last = rest[rest.length - 1] ?? "";
  const handler = /^[A-Za-z_$][\w$.]*$/.test(last) ? last : undefined;
  const mw = middlewareNames(rest.slice(0, -1));
  if (handler) {
    route.handler = handler;
    const doc = handlerDoc(ctx, handler);
    if (doc) route.doc = doc;
  }
  if (!route.doc) {
    const doc = ctx.doc(route.line);
    if (doc) route.doc = doc;
  }
  if (mw.length) route.mw = mw;
  out.routes.push(route);
}

/** Fastify `x.route({ method: "POST", url: "/p", handler })`. */
function fastifyRouteObjects(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out, /** @type {Set<number>} */ routeLines) {
  const t = ctx.text;
  if (!t.includes(".route(")) return;
  const re = /\b([A-Za-z_$][\w$]*)\s*\.\s*route\s*\(\s*\{/g;
  for (let m = re.exec(t); m; m = re.exec(t)) {
    const close = matchBracket(t, re.lastIndex - 1, ARG_WINDOW);
    const body = t.slice(re.lastIndex, close < 0 ? re.lastIndex + 1000 : close);
    const url = /\b(?:url|path)\s*:\s*(['"`])(\/[^'"`\n]*)\1/.exec(body);
    if (!url) continue;
    const methods = /\bmethod\s*:\s*(\[[^\]]*\]|['"`]\w+['"`])/.exec(body);
    const list = methods ? [...methods[1].matchAll(/['"`](\w+)['"`]/g)].map((x) => x[1].toUpperCase()) : ["ANY"];
    const handler = /\bhandler\s*(?::\s*([A-Za-z_$][\w$.]*))?\s*[,}\n]/.exec(body);
    const mw = /\b(?:preHandler|onRequest|preValidation)\s*:\s*(\[[^\]]*\]|[A-Za-z_$][\w$.]*)/.exec(body);
    const line = ctx.line(m.index);
    for (const method of list) {
      /** @type {Route} */
      const r = { method: method === "ALL" ? "ANY" : method, path: url[2], line, router: m[1], framework: "fastify" };
      if (handler?.[1]) r.handler = handler[1];
      if (mw) r.mw = middlewareNames([mw[1]]);
      out.routes.push(r);
    }
    routeLines.add(line);
  }
}

function jsMounts(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out, /** @type {Set<number>} */ routeLines) {
  const t = ctx.text;
  const framework = jsFramework(ctx);
  const re = /\.\s*(use|route|register)\s*\(/g;
  for (let m0 = re.exec(t); m0; m0 = re.exec(t)) {
    const recv = receiverBefore(t, m0.index);
    if (!recv || !isRouterVar(out, recv)) continue;
    const m = [m0[0], recv, m0[1]];
    const { args } = callArgs(t, re.lastIndex - 1);
    if (!args.length) continue;
    const line = ctx.line(m0.index);
    const firstLit = /^(['"`])([^'"`\n]*)\1$/.exec(args[0]);
    let prefix = firstLit ? firstLit[2] : "";
    const rest = firstLit ? args.slice(1) : args;
    if (m[2] === "route" && (!firstLit || rest.length !== 1)) continue;
    if (m[2] === "register") {
      const opt = rest.find((a) => /\bprefix\s*:/.test(a));
      prefix = opt ? firstString(opt.slice(opt.indexOf("prefix"))) ?? "" : "";
    }
    const targetArg = m[2] === "register" ? rest[0] : rest[rest.length - 1];
    if (!targetArg) continue;
    /** @type {Mount} */
    const mount = { router: m[1], prefix: prefix || "/", line, mw: [], framework };
    const req = /(?:require|import)\s*\(\s*(['"])([^'"\n]+)\1\s*\)/.exec(targetArg);
    if (req) mount.spec = req[2];
    else if (/^[A-Za-z_$][\w$.]*$/.test(targetArg)) mount.target = targetArg;
    else continue;
    if (m[2] === "use") mount.mw = middlewareNames(rest.slice(0, -1));
    if (!firstLit && m[2] === "use" && !mount.spec && !(mount.target && isImportedOrRouter(out, mount.target))) continue;
    out.mounts.push(mount);
    routeLines.add(line);
  }
}

/** Whether a bare `use(x)` names a router of this file or an imported binding (a mounted router, not middleware). */
function isImportedOrRouter(/** @type {Extraction} */ out, /** @type {string} */ name) {
  const local = name.split(".")[0];
  return local in out.routers || out.imports.some((i) => local in i.bind);
}

const NEXT_METHODS = /^[ \t]*export\s+(?:async\s+)?(?:function\s+|const\s+|let\s+)(GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS)\b/gm;

/** The URL of a Next.js route file: segments after `app` (or after `pages`), groups and slots dropped. */
export function nextRoutePath(/** @type {string} */ file) {
  const app = /(?:^|\/)app\/((?:[^/]+\/)*)route\.(?:ts|tsx|js|jsx|mjs)$/.exec(file);
  const pages = /(?:^|\/)pages\/(api\/(?:[^/]+\/)*[^/]+)\.(?:ts|tsx|js|jsx|mjs)$/.exec(file);
  if (!app && !pages) return null;
  const rel = app ? app[1] : pages?.[1] ?? "";
  const segs = rel.split("/").filter((s) => s && !/^\(.*\)$/.test(s) && !s.startsWith("@"));
  if (pages && segs[segs.length - 1] === "index") segs.pop();
  return { path: "/" + segs.join("/"), pages: Boolean(pages && !app) };
}

function nextRoutes(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const where = nextRoutePath(ctx.file);
  if (!where) return;
  const t = ctx.text;
  const methods = new Map();
  for (let m = NEXT_METHODS.exec(t); m; m = NEXT_METHODS.exec(t)) methods.set(m[1], ctx.line(m.index));
  const list = /^[ \t]*export\s*\{([^}]*)\}/gm;
  for (let m = list.exec(t); m; m = list.exec(t)) {
    for (const p of m[1].matchAll(/\bas\s+(GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS)\b/g)) methods.set(p[1], ctx.line(m.index));
  }
  if (!methods.size) {
    const def = /^[ \t]*export\s+default\b/m.exec(t);
    if (!def && !where.pages) return;
    methods.set("ANY", def ? ctx.line(def.index) : 1);
  }
  for (const [method, line] of methods) {
    /** @type {Route} */
    const r = { method, path: where.path, line, router: null, framework: "next", handler: method };
    const doc = ctx.doc(line);
    if (doc) r.doc = doc;
    out.routes.push(r);
  }
}

/**
 * Whether a text holds " /". Sought by its "/": a blanked text is mostly
 * blanks, and a search led by a blank stops at every one of them (three
 * times the time of the rest of the table's test on most files).
 */
export function holdsBlankSlash(/** @type {string} */ t) {
  for (let at = t.indexOf("/", 1); at >= 0; at = t.indexOf("/", at + 1)) if (t.charCodeAt(at - 1) === 32) return true;
  return false;
}

/** Keyed route tables: lines whose key is a quoted "METHOD /path" and whose value names a handler. */
function keyedRoutes(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out, /** @type {Set<number>} */ routeLines) {
  const t = ctx.text;
  if (!holdsBlankSlash(t) || !/['"](?:GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS|ANY|ALL) \//.test(t)) return;
  const re = /^[ \t]*(['"])(GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS|ANY|ALL)\s+(\/[^'"\n]*)\1\s*:\s*([^\n]{1,300})$/gm;
  /** @type {Route[]} */
  const found = [];
  for (let m = re.exec(t); m; m = re.exec(t)) {
    const handler = tableHandler(m[4].trim().replace(/,\s*$/, ""));
    if (!handler) continue;
    const line = ctx.line(m.index);
    /** @type {Route} */
    const r = { method: m[2] === "ALL" ? "ANY" : m[2], path: m[3], line, router: null, framework: "table", handler: handler.name };
    if (handler.mw.length) r.mw = handler.mw;
    const doc = handlerDoc(ctx, handler.name);
    if (doc) r.doc = doc;
    found.push(r);
  }
  if (found.length < 2) return;
  for (const r of found) {
    out.routes.push(r);
    routeLines.add(r.line);
  }
}

const KEYWORDS = new Set(["true", "false", "null", "undefined", "None", "True", "False", "this", "new", "void", "typeof"]);

/** The handler a table value names: a function, a wrapper around one, or a short inline function calling one. */
function tableHandler(/** @type {string} */ value) {
  const plain = /^([A-Za-z_$][\w$.]*)$/.exec(value);
  if (plain) {
    const name = plain[1];
    if (KEYWORDS.has(name) || /^[A-Z0-9_]+$/.test(name.replace(/^.*\./, ""))) return null;
    return { name, mw: [] };
  }
  const wrap = /^([A-Za-z_$][\w$.]*)\s*\(\s*([A-Za-z_$][\w$.]*)\s*\)$/.exec(value);
  if (wrap && !KEYWORDS.has(wrap[2]) && !/^[A-Z0-9_]+$/.test(wrap[2])) return { name: wrap[2], mw: [wrap[1]] };
  if (value.length <= 120) {
    const inline = /^(?:async\s+)?(?:\([^)]*\)|[A-Za-z_$][\w$]*|function\s*\([^)]*\))\s*(?:=>)?\s*\{?\s*(?:return\s+)?(?:await\s+)?([A-Za-z_$][\w$.]*)\s*\(/.exec(value);
    if (inline && !KEYWORDS.has(inline[1])) return { name: inline[1], mw: [] };
  }
  return null;
}

// ---------------------------------------------------------------- Firebase

const FB_TRIGGER =
  /(?:export\s+const\s+([A-Za-z_$][\w$]*)|exports\.([A-Za-z_$][\w$]*))\s*=\s*([^;]{0,300}?)\b(onCall|onCallGenkit|onRequest|onSchedule|onDocument\w+|onObject\w+|onMessagePublished|onValue\w+|onTaskDispatched|beforeUser\w+|beforeSign\w+|onCustomEventPublished|onConfigUpdated|onCreate|onUpdate|onDelete|onWrite|onFinalize|onArchive|onMetadataUpdate|onPublish|onRun|onDispatch)\s*\(/g;

/** The provider a trigger watches, from the text that builds it. */
function triggerProvider(/** @type {string} */ fn, /** @type {string} */ chain) {
  const s = fn + " " + chain;
  if (/onSchedule|schedule\s*\(/.test(s)) return "scheduler";
  if (/firestore|onDocument/.test(s)) return "firestore";
  if (/storage|onObject/.test(s)) return "storage";
  if (/pubsub|onMessagePublished/.test(s)) return "pubsub";
  if (/\bauth\b|beforeUser|beforeSign/.test(s)) return "auth";
  if (/database|onValue/.test(s)) return "database";
  if (/tasks|onTaskDispatched|onDispatch/.test(s)) return "tasks";
  if (/onCustomEventPublished/.test(s)) return "eventarc";
  if (/onConfigUpdated/.test(s)) return "remoteconfig";
  return "other";
}

function firebaseFunctions(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const t = ctx.text;
  if (!t.includes("firebase-functions")) return;
  for (let m = FB_TRIGGER.exec(t); m; m = FB_TRIGGER.exec(t)) {
    const name = m[1] ?? m[2];
    const fn = m[4];
    const line = ctx.line(m.index);
    const { args } = callArgs(t, FB_TRIGGER.lastIndex - 1);
    if (fn === "onCall" || fn === "onCallGenkit" || fn === "onRequest") {
      /** @type {FirebaseFn} */
      const f = { name, kind: fn === "onRequest" ? "request" : "call", line };
      const last = args[args.length - 1] ?? "";
      if (fn === "onRequest" && /^[A-Za-z_$][\w$]*$/.test(last)) f.wraps = last;
      const doc = ctx.doc(line);
      if (doc) f.doc = doc;
      (out.firebase ??= []).push(f);
      continue;
    }
    const watch = firstString(m[3]) ?? firstString(args[0] ?? "") ?? "";
    (out.triggers ??= []).push({ name, provider: triggerProvider(fn, m[3]), watch, line });
  }
}

/** The path of a callable's name: a grouped name "a-b" becomes /a/b. */
export function callablePath(/** @type {string} */ name) {
  return "/" + name.split("-").filter(Boolean).join("/");
}

/**
 * `httpsCallable(fns, "name")` calls, helpers that pass one of their
 * parameters as the name, same-file calls of those helpers, and calls of
 * imported names with a literal first argument (resolved across files later).
 */
function callables(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const t = ctx.text;
  /** @type {string[]} */
  const helpers = [];
  if (t.includes("httpsCallable")) {
    const re = /\bhttpsCallable(?:FromURL)?\s*(?:<[^>\n]*>)?\s*\(\s*[\w$.]+\s*,\s*(?:(['"`])([\w-]+)\1|([A-Za-z_$][\w$]*))/g;
    for (let m = re.exec(t); m; m = re.exec(t)) {
      const line = ctx.line(m.index);
      if (m[2]) {
        out.calls.push({ method: "CALL", path: callablePath(m[2]), line });
        continue;
      }
      const helper = enclosingFunctionWithParam(ctx, line, m[3]);
      if (helper) helpers.push(helper);
    }
  }
  for (const h of new Set(helpers)) {
    const re = new RegExp("(?<![\\w$.])" + h.replace(/\$/g, "\\$") + "\\s*(?:<[^>\\n]*>)?\\(\\s*(['\"`])([\\w-]+)\\1", "g");
    for (let m = re.exec(t); m; m = re.exec(t)) out.calls.push({ method: "CALL", path: callablePath(m[2]), line: ctx.line(m.index) });
  }
  if (helpers.length) out.callableHelpers = [...new Set(helpers)];
}

/** The function declared at most 15 lines above a line whose parameters include `param`. */
function enclosingFunctionWithParam(/** @type {Ctx} */ ctx, /** @type {number} */ line, /** @type {string} */ param) {
  const re = new RegExp(
    "(?:function\\s+([A-Za-z_$][\\w$]*)\\s*(?:<[^>]*>)?\\s*\\(([^)]*)\\)|(?:const|let|var)\\s+([A-Za-z_$][\\w$]*)\\s*(?::[^=]*)?=\\s*(?:async\\s+)?(?:<[^>]*>)?\\(([^)]*)\\)\\s*(?::[^=]*)?=>)",
  );
  for (let i = line - 1; i >= 0 && i >= line - 16; i--) {
    const m = re.exec(ctx.lines[i]);
    if (!m) continue;
    const params = (m[2] ?? m[4] ?? "").split(",").map((p) => p.trim().replace(/[:=?].*$/, "").trim());
    return params.includes(param) ? m[1] ?? m[3] : null;
  }
  return null;
}

/**
 * Calls of some local names with a literal first argument that reads as a
 * function name: `call("listOrders", ...)`. The scan asks for them only in
 * files that import a callable helper.
 * @param {string} text comment-blanked source
 * @param {Set<string>} locals
 * @returns {ImportedCall[]}
 */
export function literalCallsOf(text, locals) {
  /** @type {ImportedCall[]} */
  const out = [];
  if (!locals.size) return out;
  const starts = lineStarts(text);
  const re = /(?<![\w$.])([A-Za-z_$][\w$]*)\s*\(\s*(['"`])([A-Za-z][\w-]*)\2\s*[,)]/g;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (locals.has(m[1])) out.push({ local: m[1], arg: m[3], line: lineOf(starts, m.index) });
  }
  return out;
}

// ---------------------------------------------------------------- Python

function pyImports(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const t = ctx.text;
  // Both patterns hold at a line's start after blanks (see execAtLineStart).
  const from = /from[ \t]+([.\w]+)[ \t]+import[ \t]+(\([^)]{0,4000}\)|[^\n]+)/g;
  for (let m = execAtLineStart(from, t); m; m = execAtLineStart(from, t)) {
    /** @type {Record<string, string>} */
    const bind = {};
    const names = [];
    for (const part of m[2].replace(/[()\\]/g, " ").split(",")) {
      const p = /^\s*(\*|\w+)(?:\s+as\s+(\w+))?\s*$/.exec(part);
      if (!p) continue;
      names.push(p[1]);
      if (p[1] !== "*") bind[p[2] ?? p[1]] = p[1];
    }
    out.imports.push({ spec: m[1], names, bind, line: ctx.line(m.index), kind: "py" });
  }
  const plain = /import[ \t]+([^\n]+)/g;
  for (let m = execAtLineStart(plain, t); m; m = execAtLineStart(plain, t)) {
    for (const part of m[1].split(",")) {
      const p = /^\s*([\w.]+)(?:\s+as\s+(\w+))?\s*$/.exec(part);
      if (!p) continue;
      out.imports.push({ spec: p[1], names: [], bind: { [p[2] ?? p[1].split(".")[0]]: "*" }, line: ctx.line(m.index), kind: "py" });
    }
  }
}

function pySymbols(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const re = /^(async[ \t]+def|def|class)[ \t]+([A-Za-z_]\w*)/gm;
  for (let m = re.exec(ctx.text); m; m = re.exec(ctx.text)) {
    const line = ctx.line(m.index);
    /** @type {Sym} */
    const s = { name: m[2], kind: m[1] === "class" ? "class" : "function", line };
    const doc = ctx.doc(line);
    if (doc) s.doc = doc;
    out.symbols.push(s);
  }
}

/** The names inside `Depends(x)` / `Security(x)` of a text. */
function dependsNames(/** @type {string} */ s) {
  return [...s.matchAll(/\b(?:Depends|Security)\s*\(\s*([A-Za-z_][\w.]*)/g)].map((m) => m[1]);
}

/** A keyword argument's string value in a Python call's arguments. */
function kwString(/** @type {string[]} */ args, /** @type {string} */ key) {
  const re = new RegExp("^" + key + "\\s*=");
  const a = args.find((x) => re.test(x));
  return a ? firstString(a) : null;
}

function pyRouters(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out, /** @type {Set<number>} */ routeLines) {
  const t = ctx.text;
  const re = /^[ \t]*([A-Za-z_]\w*)[ \t]*(?::[^=\n]*)?=[ \t]*(?:[\w.]+\.)?(Blueprint|APIRouter|Router|FastAPI|Flask|Sanic|Quart|APIBlueprint|NinjaAPI)[ \t]*\(/gm;
  // Only a line naming a router class can declare a router (APIBlueprint and APIRouter hold two of the
  // names), and no declaration crosses a line feed: the pattern reads those lines alone, each whole from
  // its start, where over the whole text V8 tried "^" at every offset.
  for (const m of matchesOnMarkedLines(re, t, ROUTER_CLASS)) {
    const { args } = callArgs(t, m.index + m[0].length - 1);
    const prefix = kwString(args, "url_prefix") ?? kwString(args, "prefix") ?? "";
    const deps = args.find((a) => /^dependencies\s*=/.test(a));
    out.routers[m[1]] = { prefix, mw: deps ? dependsNames(deps) : [] };
    routeLines.add(ctx.line(m.index));
  }
}

/** The router classes' names, of which every router declaration holds one. */
const ROUTER_CLASS = /Blueprint|Router|FastAPI|Flask|Sanic|Quart|NinjaAPI/g;

function pyFramework(/** @type {Ctx} */ ctx) {
  const t = ctx.text;
  if (t.includes("fastapi") && /\bfastapi\b/.test(t)) return "fastapi";
  if (/\bflask\b/i.test(t)) return "flask";
  if (t.includes("sanic") && /\bsanic\b/.test(t)) return "sanic";
  return "flask";
}

function pyRoutes(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out, /** @type {Set<number>} */ routeLines) {
  const t = ctx.text;
  const framework = pyFramework(ctx);
  // At a line's start after blanks (see execAtLineStart).
  const re = /@([A-Za-z_][\w.]*)\.(route|get|post|put|patch|delete|api_route|websocket)[ \t]*\(/g;
  for (let m = execAtLineStart(re, t); m; m = execAtLineStart(re, t)) {
    const { args } = callArgs(t, re.lastIndex - 1);
    const path = /^[rbfu]?(['"])([^'"\n]*)\1$/.exec(args[0] ?? "");
    const pathKw = path ? null : kwString(args, "path");
    if (!path && pathKw === null) continue;
    const line = ctx.line(m.index);
    let methods = [m[2] === "route" || m[2] === "api_route" || m[2] === "websocket" ? "GET" : m[2].toUpperCase()];
    const listed = args.find((a) => /^methods\s*=/.test(a));
    if (listed) {
      const found = [...listed.matchAll(/['"](\w+)['"]/g)].map((x) => x[1].toUpperCase());
      if (found.length) methods = found;
    }
    const decl = declarationBelow(ctx, line);
    const deps = args.find((a) => /^dependencies\s*=/.test(a));
    for (const method of methods) {
      /** @type {Route} */
      const r = { method, path: path ? path[2] : pathKw ?? "", line, router: m[1], framework };
      if (decl) {
        r.handler = decl.name;
        const doc = ctx.doc(decl.line);
        if (doc) r.doc = doc;
      }
      if (deps) r.mw = dependsNames(deps);
      out.routes.push(r);
    }
    routeLines.add(line);
  }
  pyMounts(ctx, out, routeLines);
  djangoRoutes(ctx, out, routeLines);
}

function pyMounts(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out, /** @type {Set<number>} */ routeLines) {
  const t = ctx.text;
  const re = /\b([A-Za-z_][\w.]*)\.(register_blueprint|include_router|mount)[ \t]*\(/g;
  const gated = t.includes("register_blueprint") || t.includes("include_router") || t.includes(".mount");
  for (let m = gated ? re.exec(t) : null; m; m = re.exec(t)) {
    const { args } = callArgs(t, re.lastIndex - 1);
    const line = ctx.line(m.index);
    /** @type {Mount} */
    let mount;
    if (m[2] === "mount") {
      const p = firstString(args[0] ?? "");
      if (p === null || !/^[A-Za-z_][\w.]*$/.test(args[1] ?? "")) continue;
      mount = { router: m[1], prefix: p, target: args[1], line, mw: [], framework: "fastapi" };
    } else {
      if (!/^[A-Za-z_][\w.]*$/.test(args[0] ?? "")) continue;
      const key = m[2] === "register_blueprint" ? "url_prefix" : "prefix";
      const prefix = kwString(args, key);
      const deps = args.find((a) => /^dependencies\s*=/.test(a));
      mount = { router: m[1], prefix: prefix ?? "", target: args[0], line, mw: deps ? dependsNames(deps) : [],
        framework: m[2] === "register_blueprint" ? "flask" : "fastapi" };
      if (m[2] === "register_blueprint" && prefix !== null) mount.replace = true;
    }
    out.mounts.push(mount);
    routeLines.add(line);
  }
}

/** Django `path()` and `re_path()` as ANY routes; `include()` as mounts. */
function djangoRoutes(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out, /** @type {Set<number>} */ routeLines) {
  const t = ctx.text;
  if (!t.includes("urlpatterns")) return;
  const re = /(?<![\w.])(re_path|path|url)[ \t]*\(/g;
  for (let m = re.exec(t); m; m = re.exec(t)) {
    const { args } = callArgs(t, re.lastIndex - 1);
    const raw = /^r?(['"])([^'"\n]*)\1$/.exec(args[0] ?? "");
    if (!raw || args.length < 2) continue;
    const path = "/" + (m[1] === "path" ? raw[2] : djangoRegexPath(raw[2])).replace(/^\/+/, "");
    const line = ctx.line(m.index);
    const inc = /^include\s*\(\s*(['"])([\w.]+)\1/.exec(args[1]);
    if (inc) {
      out.mounts.push({ router: null, prefix: path, spec: inc[2], line, mw: [], framework: "django" });
      out.imports.push({ spec: inc[2], names: [], bind: {}, line, kind: "py" });
    }
    else if (!/^include\s*\(/.test(args[1])) {
      const h = /^([A-Za-z_][\w.]*)/.exec(args[1]);
      /** @type {Route} */
      const r = { method: "ANY", path, line, router: null, framework: "django" };
      if (h) r.handler = h[1].replace(/\.as_view$/, "").replace(/^.*\./, "");
      out.routes.push(r);
    } else continue;
    routeLines.add(line);
  }
}

/** A Django regular-expression path read as a plain path: named groups become <name>, others *. */
function djangoRegexPath(/** @type {string} */ re) {
  return re
    .replace(/^\^/, "")
    .replace(/\$$/, "")
    .replace(/\(\?P<(\w+)>[^)]*\)/g, "<$1>")
    .replace(/\([^)]*\)/g, "*")
    .replace(/\\/g, "");
}

// ---------------------------------------------------------------- Go

function goImports(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const t = ctx.text;
  /** @param {string} spec @param {string | undefined} alias @param {number} line */
  const add = (spec, alias, line) => {
    const local = alias && alias !== "_" && alias !== "." ? alias : spec.split("/").pop() ?? spec;
    out.imports.push({ spec, names: [], bind: { [local]: "*" }, line, kind: "go" });
  };
  const single = /^[ \t]*import[ \t]+(?:([\w.]+)[ \t]+)?"([^"\n]+)"/gm;
  for (let m = single.exec(t); m; m = single.exec(t)) add(m[2], m[1], ctx.line(m.index));
  const block = /^[ \t]*import[ \t]*\(/gm;
  for (let m = block.exec(t); m; m = block.exec(t)) {
    const close = t.indexOf(")", block.lastIndex);
    const body = t.slice(block.lastIndex, close < 0 ? undefined : close);
    const item = /^[ \t]*(?:([\w.]+)[ \t]+)?"([^"\n]+)"/gm;
    for (let i = item.exec(body); i; i = item.exec(body)) add(i[2], i[1], ctx.line(block.lastIndex + i.index));
  }
}

function goSymbols(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const t = ctx.text;
  const pkg = /^package[ \t]+(\w+)/m.exec(t);
  if (pkg) out.goPackage = pkg[1];
  /** @type {Record<string, string>} */
  const funcs = {};
  const fn = /^func[ \t]+(\([^)\n]*\)[ \t]*)?([A-Za-z_]\w*)/gm;
  for (let m = fn.exec(t); m; m = fn.exec(t)) {
    const line = ctx.line(m.index);
    const doc = ctx.doc(line);
    if (doc) funcs[m[2]] = doc;
    if (m[1] || !/^[A-Z]/.test(m[2])) continue;
    out.symbols.push(doc ? { name: m[2], kind: "function", line, doc } : { name: m[2], kind: "function", line });
  }
  const ty = /^type[ \t]+([A-Z]\w*)[ \t]+/gm;
  for (let m = ty.exec(t); m; m = ty.exec(t)) {
    const line = ctx.line(m.index);
    const doc = ctx.doc(line);
    out.symbols.push(doc ? { name: m[1], kind: "type", line, doc } : { name: m[1], kind: "type", line });
  }
  if (Object.keys(funcs).length) out.goFuncs = funcs;
}

const GO_VERB = "Get|Post|Put|Patch|Delete|Head|Options|GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS|Any|All";

/**
 * Router groups of a Go file: `g := r.Group("/v1", mw)`, `s := r.PathPrefix("/api").Subrouter()`,
 * and chi's `r.Route("/p", func(r chi.Router) {...})` / `r.Group(func(r chi.Router) {...})` scopes.
 */
function goScopes(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const t = ctx.text;
  const group = /\b([A-Za-z_]\w*)[ \t]*:?=[ \t]*([A-Za-z_]\w*)\.(Group|PathPrefix)\(\s*"([^"\n]*)"/g;
  const grouped = t.includes(".Group(") || t.includes(".PathPrefix(") || t.includes(".Route(");
  for (let m = grouped ? group.exec(t) : null; m; m = group.exec(t)) {
    const { args } = callArgs(t, t.indexOf("(", m.index + m[1].length));
    out.routers[m[1]] = { prefix: m[4], mw: middlewareNames(args.slice(1)), parent: m[2] };
  }
  /** @type {{ from: number, to: number, param: string, prefix: string, mw: string[] }[]} */
  const scopes = [];
  const scoped = /\b([A-Za-z_]\w*)\.(Route|Group)\(\s*(?:"([^"\n]*)"\s*,\s*)?func\s*\(\s*([A-Za-z_]\w*)/g;
  for (let m = grouped ? scoped.exec(t) : null; m; m = scoped.exec(t)) {
    if (m[2] === "Route" && m[3] === undefined) continue;
    const open = t.indexOf("{", scoped.lastIndex);
    const close = open < 0 ? -1 : matchBracket(t, open);
    if (close < 0) continue;
    const body = t.slice(open, close);
    const mw = [...body.matchAll(new RegExp("\\b" + m[4] + "\\.Use\\(([^)\\n]*)\\)", "g"))].flatMap((u) => middlewareNames(u[1].split(",")));
    scopes.push({ from: open, to: close, param: m[4], prefix: m[3] ?? "", mw });
  }
  return scopes;
}

/** The prefix and middleware of a router variable through its parent groups, cycles cut. */
function goPrefix(/** @type {Extraction} */ out, /** @type {string} */ name) {
  let prefix = "";
  /** @type {string[]} */
  const mw = [];
  const seen = new Set();
  for (let v = name; out.routers[v] && !seen.has(v); v = out.routers[v].parent ?? "") {
    seen.add(v);
    prefix = joinPath(out.routers[v].prefix, prefix);
    mw.push(...out.routers[v].mw);
  }
  return { prefix, mw };
}

/** Two URL pieces joined with single slashes. */
export function joinPath(/** @type {string} */ a, /** @type {string} */ b) {
  if (!a) return b;
  if (!b) return a;
  return a.replace(/\/+$/, "") + "/" + b.replace(/^\/+/, "");
}

function goRoutes(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out, /** @type {Set<number>} */ routeLines) {
  const t = ctx.text;
  const scopes = goScopes(ctx, out);
  /** @param {number} at @param {string} recv @param {string} method @param {string} path @param {string[]} rest */
  const add = (at, recv, method, path, rest) => {
    let { prefix, mw } = goPrefix(out, recv);
    for (const s of scopes) {
      if (at > s.from && at < s.to && s.param === recv) {
        prefix = joinPath(s.prefix, prefix);
        mw = mw.concat(s.mw);
      }
    }
    const outer = scopes.filter((s) => at > s.from && at < s.to && s.param !== recv);
    for (const s of outer) prefix = joinPath(s.prefix, prefix);
    const line = ctx.line(at);
    const last = rest[rest.length - 1] ?? "";
    /** @type {Route} */
    const r = { method, path: joinPath(prefix, path) || "/", line, router: recv, framework: "go" };
    const h = /^&?([A-Za-z_][\w.]*)/.exec(last);
    if (h && !/^func\b/.test(last)) r.handler = h[1].replace(/^.*\./, "");
    const allMw = mw.concat(middlewareNames(rest.slice(0, -1)));
    if (allMw.length) r.mw = allMw;
    if (r.handler && out.goFuncs?.[r.handler]) r.doc = out.goFuncs[r.handler];
    out.routes.push(r);
    routeLines.add(line);
  };
  const verb = new RegExp("\\.\\s*(" + GO_VERB + ")\\s*\\(\\s*\"(/[^\"\\n]*)\"", "g");
  for (let m = verb.exec(t); m; m = verb.exec(t)) {
    const recv = goReceiver(t, m.index);
    if (!recv || /^(http|client|resty|req|c|ctx)$/.test(recv.name)) continue;
    const { args } = callArgs(t, t.indexOf("(", m.index));
    const method = /^(Any|All)$/.test(m[1]) ? "ANY" : m[1].toUpperCase();
    const rest = args.slice(1);
    add(m.index, recv.name, method, m[2], recv.mw.length ? [...rest.slice(0, -1), ...recv.mw, ...rest.slice(-1)] : rest);
  }
  const mux = /\b([A-Za-z_]\w*)\.(HandleFunc|Handle)\(\s*"((?:[A-Z]+\s+)?[^"\s/]*\/[^"\n]*)"/g;
  for (let m = t.includes(".Handle") ? mux.exec(t) : null; m; m = mux.exec(t)) {
    const p = /^(?:([A-Z]+)\s+)?([^/]*)(\/.*)$/.exec(m[3]);
    if (!p) continue;
    const open = t.indexOf("(", m.index + m[1].length);
    const { args, end } = callArgs(t, open);
    const chained = /^\s*\.\s*Methods\(([^)\n]*)\)/.exec(t.slice(end, end + 200));
    const methods = chained ? [...chained[1].matchAll(/"(\w+)"/g)].map((x) => x[1].toUpperCase()) : [p[1] ?? "ANY"];
    for (const method of methods) add(m.index, m[1], method, p[3], args.slice(1));
  }
  const explicit = /\b([A-Za-z_]\w*)\.(Method|MethodFunc|Handle|Handler|HandlerFunc)\(\s*"([A-Z]+)"\s*,\s*"(\/[^"\n]*)"/g;
  for (let m = t.includes(".Method") || t.includes(".Handle") ? explicit.exec(t) : null; m; m = explicit.exec(t)) {
    const { args } = callArgs(t, t.indexOf("(", m.index + m[1].length));
    add(m.index, m[1], m[3], m[4], args.slice(2));
  }
  const mount = /\b([A-Za-z_]\w*)\.Mount\(\s*"([^"\n]*)"\s*,\s*([A-Za-z_][\w.]*)/g;
  for (let m = t.includes(".Mount(") ? mount.exec(t) : null; m; m = mount.exec(t)) {
    const line = ctx.line(m.index);
    out.mounts.push({ router: m[1], prefix: joinPath(goPrefix(out, m[1]).prefix, m[2]), target: m[3], line, mw: [], framework: "go" });
    routeLines.add(line);
  }
}

/** The router a Go route is registered on: `r.Get`, or the start of `r.With(mw).Get`. */
function goReceiver(/** @type {string} */ t, /** @type {number} */ dot) {
  const start = Math.max(0, t.lastIndexOf("\n", dot) + 1);
  const before = t.slice(start, dot);
  const m = /([A-Za-z_]\w*)((?:\s*\.\s*With\([^()\n]*\))*)\s*$/.exec(before);
  if (!m) return null;
  const mw = m[2] ? [...m[2].matchAll(/With\(([^()\n]*)\)/g)].flatMap((w) => w[1].split(",").map((s) => s.trim())) : [];
  return { name: m[1], mw };
}

// ---------------------------------------------------------------- Rust

function rustImports(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const t = ctx.text;
  const mod = /^[ \t]*(?:pub(?:\([^)]*\))?[ \t]+)?mod[ \t]+([A-Za-z_]\w*)[ \t]*;/gm;
  for (let m = mod.exec(t); m; m = mod.exec(t)) {
    out.imports.push({ spec: m[1], names: [], bind: {}, line: ctx.line(m.index), kind: "mod" });
  }
  const use = /^[ \t]*(?:pub(?:\([^)]*\))?[ \t]+)?use[ \t]+([^;]{1,2000});/gm;
  for (let m = use.exec(t); m; m = use.exec(t)) {
    const line = ctx.line(m.index);
    for (const spec of expandUse(m[1].replace(/\s+/g, ""))) {
      const last = spec.split("::").pop() ?? spec;
      out.imports.push({ spec, names: last === "*" || last === "self" ? [] : [last], bind: {}, line, kind: "use" });
    }
  }
}

/**
 * `a::{b, c::{d, e}}` expanded into its paths (`self` names the prefix itself).
 * @param {string} s
 * @returns {string[]}
 */
function expandUse(s, depth = 0) {
  const open = s.indexOf("{");
  if (open < 0 || depth > 4) return [s.replace(/\bas\w+$/, "").replace(/::self$/, "")];
  const close = matchBracket(s, open);
  const prefix = s.slice(0, open).replace(/::$/, "");
  const inner = s.slice(open + 1, close < 0 ? undefined : close);
  /** @type {string[]} */
  const parts = [];
  let level = 0;
  let start = 0;
  for (let i = 0; i < inner.length; i++) {
    if (inner[i] === "{") level++;
    else if (inner[i] === "}") level--;
    else if (inner[i] === "," && level === 0) {
      parts.push(inner.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(inner.slice(start));
  return parts
    .filter(Boolean)
    .flatMap((p) => (p === "self" ? [prefix] : expandUse(prefix ? prefix + "::" + p : p, depth + 1)));
}

function rustSymbols(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const re = /^[ \t]*pub(?:\([^)]*\))?[ \t]+(?:async[ \t]+|unsafe[ \t]+|const[ \t]+(?=fn)|extern[ \t]+"\w+"[ \t]+)*(fn|struct|enum|trait|type|const|static)[ \t]+([A-Za-z_]\w*)/gm;
  for (let m = re.exec(ctx.text); m; m = re.exec(ctx.text)) {
    const line = ctx.line(m.index);
    const doc = ctx.doc(line);
    out.symbols.push(doc ? { name: m[2], kind: m[1], line, doc } : { name: m[2], kind: m[1], line });
  }
}

function rustRoutes(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out, /** @type {Set<number>} */ routeLines) {
  const t = ctx.text;
  const attr = /#\[\s*(get|post|put|patch|delete|head|options)\s*\(\s*"([^"\n]*)"/g;
  for (let m = attr.exec(t); m; m = attr.exec(t)) {
    const line = ctx.line(m.index);
    /** @type {Route} */
    const r = { method: m[1].toUpperCase(), path: m[2], line, router: null, framework: "rust" };
    const decl = declarationBelow(ctx, line);
    if (decl) {
      r.handler = decl.name;
      const doc = ctx.doc(decl.line);
      if (doc) r.doc = doc;
    }
    out.routes.push(r);
    routeLines.add(line);
  }
  const route = /\.route\s*\(\s*"(\/[^"\n]*)"\s*,/g;
  for (let m = route.exec(t); m; m = route.exec(t)) {
    const { args } = callArgs(t, t.indexOf("(", m.index));
    const line = ctx.line(m.index);
    for (const v of (args[1] ?? "").matchAll(/\b(get|post|put|patch|delete|head|options|any)\s*\(\s*([\w:]+)/g)) {
      /** @type {Route} */
      const r = { method: v[1] === "any" ? "ANY" : v[1].toUpperCase(), path: m[1], line, router: null, framework: "rust" };
      r.handler = v[2].replace(/^.*::/, "");
      const doc = handlerDoc(ctx, r.handler);
      if (doc) r.doc = doc;
      out.routes.push(r);
    }
    routeLines.add(line);
  }
}

// ---------------------------------------------------------------- JVM

function jvmImports(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const t = ctx.text;
  const pkg = /^[ \t]*package[ \t]+([\w.]+)/m.exec(t);
  if (pkg) out.jvmPackage = pkg[1];
  const re = /^[ \t]*import[ \t]+(?:static[ \t]+)?([\w.]+)(\.\*|\.\{[^}\n]*\}|\._)?(?:[ \t]+as[ \t]+\w+)?/gm;
  for (let m = re.exec(t); m; m = re.exec(t)) {
    const line = ctx.line(m.index);
    if (m[2]?.startsWith(".{")) {
      for (const n of m[2].slice(2, -1).split(",")) {
        const name = n.trim().split(/\s*=>\s*/)[0];
        if (name) out.imports.push({ spec: m[1] + "." + name, names: [name], bind: {}, line, kind: "jvm" });
      }
      continue;
    }
    const last = m[1].split(".").pop() ?? m[1];
    out.imports.push({ spec: m[1], names: m[2] ? [] : [last], bind: {}, line, kind: "jvm" });
  }
}

function jvmSymbols(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const re = /^(?:(?:public|private|protected|internal|abstract|final|sealed|open|data|static|inline|value|enum|annotation|case)[ \t]+)*(class|interface|enum|record|object|trait)[ \t]+([A-Za-z_]\w*)/gm;
  for (let m = re.exec(ctx.text); m; m = re.exec(ctx.text)) {
    const line = ctx.line(m.index);
    const doc = ctx.doc(line);
    out.symbols.push(doc ? { name: m[2], kind: m[1], line, doc } : { name: m[2], kind: m[1], line });
  }
}

/** Spring mappings with the class's `@RequestMapping` prefix. */
function springRoutes(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out, /** @type {Set<number>} */ routeLines) {
  const t = ctx.text;
  if (!t.includes("Mapping")) return;
  let prefix = "";
  const re = /@(Get|Post|Put|Patch|Delete|Request)Mapping\b(\s*\()?/g;
  for (let m = re.exec(t); m; m = re.exec(t)) {
    const args = m[2] ? callArgs(t, re.lastIndex - 1).args : [];
    const pathArg = args.find((a) => /^(value|path)\s*=/.test(a)) ?? args.find((a) => /^["{]/.test(a)) ?? "";
    const path = firstString(pathArg) ?? "";
    const line = ctx.line(m.index);
    const decl = declarationBelow(ctx, line);
    if (m[1] === "Request" && isClassLine(ctx, line)) {
      prefix = path;
      continue;
    }
    let method = m[1] === "Request" ? "ANY" : m[1].toUpperCase();
    const rm = /RequestMethod\.(\w+)/.exec(args.join(","));
    if (rm) method = rm[1];
    /** @type {Route} */
    const r = { method, path: joinPath(prefix, path) || "/", line, router: null, framework: "spring" };
    if (decl) {
      r.handler = decl.name;
      const doc = ctx.doc(decl.line);
      if (doc) r.doc = doc;
    }
    out.routes.push(r);
    routeLines.add(line);
  }
}

function isClassLine(/** @type {Ctx} */ ctx, /** @type {number} */ line) {
  for (let i = line; i < Math.min(ctx.lines.length, line + 8); i++) {
    const l = ctx.lines[i].trim();
    if (!l || l.startsWith("@")) continue;
    return /\b(class|interface|object)\b/.test(l);
  }
  return false;
}

// ---------------------------------------------------------------- Swift

const SWIFT_DECL = /^[ \t]*(?:(?:public|open|internal|fileprivate|private|final|indirect|@\w+(?:\([^)\n]*\))?)[ \t]+)*(class|struct|enum|protocol|actor|extension|func|typealias|let|var)[ \t]+([A-Za-z_]\w*)/gm;

function swiftExtract(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const t = ctx.text;
  const mod = /^[ \t]*(?:@testable[ \t]+)?import[ \t]+(?:(?:class|struct|enum|protocol|func|typealias)[ \t]+)?([\w.]+)/gm;
  for (let m = mod.exec(t); m; m = mod.exec(t)) {
    out.imports.push({ spec: m[1].split(".")[0], names: [], bind: {}, line: ctx.line(m.index), kind: "module" });
  }
  const declared = new Set();
  for (let m = SWIFT_DECL.exec(t); m; m = SWIFT_DECL.exec(t)) {
    const line = ctx.line(m.index);
    const kind = m[1];
    if (["class", "struct", "enum", "protocol", "actor", "typealias"].includes(kind)) declared.add(m[2]);
    if (!/^\S/.test(ctx.lines[line - 1] ?? "") && kind !== "extension") continue;
    if (kind === "extension") continue;
    const doc = ctx.doc(line);
    out.symbols.push(doc ? { name: m[2], kind, line, doc } : { name: m[2], kind, line });
  }
  out.swiftTypes = [...declared];
  const code = t.replace(/"(?:\\.|[^"\\\n])*"/g, '""');
  const used = new Map();
  const cap = /\b([A-Z][A-Za-z0-9_]*)\b/g;
  for (let m = cap.exec(code); m; m = cap.exec(code)) {
    if (!declared.has(m[1]) && !used.has(m[1])) used.set(m[1], m.index);
  }
  for (const [name, at] of used) out.imports.push({ spec: name, names: [name], bind: {}, line: ctx.line(at), kind: "type" });
}

// ---------------------------------------------------------------- C family, Ruby, PHP, CSS and others

function pathImports(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out) {
  const t = ctx.text;
  /** @type {RegExp[]} */
  const res = [];
  const lang = ctx.lang;
  // The directive is found by its "#", then held to its line's start (see execAtLineStart).
  const directive = /#[ \t]*(?:include|import)[ \t]*"([^"\n]+)"/g;
  if (["c", "cpp", "objc"].includes(lang)) res.push(directive);
  if (lang === "ruby") res.push(/^[ \t]*require_relative[ \t(]+['"]([^'"\n]+)['"]/gm, /^[ \t]*require[ \t(]+['"](\.{1,2}\/[^'"\n]+)['"]/gm);
  if (lang === "php") {
    res.push(/\b(?:require|require_once|include|include_once)[ \t(]*(?:__DIR__[ \t]*\.[ \t]*)?['"]([^'"\n]+)['"]/g);
  }
  if (lang === "css") res.push(/@(?:import|use|forward)[ \t]+(?:url\()?[ \t]*['"]([^'"\n]+)['"]/g);
  const next = (/** @type {RegExp} */ re) => (re === directive ? execAtLineStart(re, t) : re.exec(t));
  for (const re of res) {
    for (let m = next(re); m; m = next(re)) {
      if (/^(https?:)?\/\//.test(m[1])) continue;
      out.imports.push({ spec: m[1], names: [], bind: {}, line: ctx.line(m.index), kind: "path" });
    }
  }
  let sym = null;
  if (lang === "ruby") sym = /^[ \t]*(class|module)[ \t]+([A-Z][\w:]*)/gm;
  else if (lang === "csharp") sym = /\bpublic[ \t]+(?:(?:static|sealed|abstract|partial|readonly)[ \t]+)*(class|interface|struct|enum|record)[ \t]+([A-Za-z_]\w*)/g;
  if (!sym) return;
  for (let m = sym.exec(t); m; m = sym.exec(t)) {
    const line = ctx.line(m.index);
    const doc = ctx.doc(line);
    out.symbols.push(doc ? { name: m[2], kind: m[1], line, doc } : { name: m[2], kind: m[1], line });
  }
}

// ---------------------------------------------------------------- HTTP calls and hosts

const HTTP_WORD =
  /\b(?:fetch|axios|ky|got|requests?|httpx|aiohttp|session|client|https?|api|endpoint|url|base)|(?:Fetch|Axios|Request|Session|Client|Http|HTTP|Api|API|Endpoint|Url|URL|Base)|_(?:api|url|endpoint|base|client)\b/;
const VERB_CALL = /\.(get|post|put|patch|delete|head|options)\s*(?:<[^>\n]*>\s*)?\(/;
const NAVIGATION = /\b(?:router\s*\.\s*(?:push|replace)|navigate|navigateTo|redirect|href|Link|location|goto)\b/;
const ASSIGNMENT =
  /^\s*(?:export\s+)?(?:(?:const|let|var|final|val|static|private|public|protected|readonly)\s+)*([A-Za-z_$][\w$]*)\s*(?::[^=\n]*)?(?::=|=(?![=>]))/;
const STATIC_FILE = /\.(?:png|jpe?g|gif|svg|ico|webp|avif|bmp|css|js|mjs|map|woff2?|ttf|otf|eot|mp3|mp4|wav|webm|mov|pdf|zip|gz|html?|txt|xml|json|md|csv)$/i;
const URL_CHARS = /^[A-Za-z0-9\-._~!$&'()*+,;=:@%\/\[\]{}<>]*$/;

/** Hosts that are the developer's own machine: their URLs still name a path of this codebase. */
export function isLocalHost(/** @type {string} */ host) {
  const h = host.toLowerCase().replace(/:\d+$/, "");
  return h === "localhost" || h === "127.0.0.1" || h === "0.0.0.0" || h === "[::1]" || h.endsWith(".localhost");
}

/** Local or reserved hosts, never recorded: example domains, special-use names, single labels without a port. */
export function isReservedHost(/** @type {string} */ host) {
  const lower = host.toLowerCase();
  const h = lower.replace(/:\d+$/, "");
  if (isLocalHost(h)) return true;
  if (/\.(?:test|example|invalid|local|localhost|internal)$/.test(h)) return true;
  if (/(?:^|\.)example\.(?:com|org|net)$/.test(h)) return true;
  return !h.includes(".") && !/:\d+$/.test(lower);
}

/** An interpolation as the matcher reads it: simple names kept, anything else as x. */
function interp(/** @type {string} */ expr) {
  const e = expr.trim();
  return "${" + (/^[\w$.]{1,40}$/.test(e) ? e : "x") + "}";
}

/**
 * A string literal read as a URL: a Cloud Functions URL keeps its path; an
 * absolute URL yields its host (lower case), or its path when the host is the
 * developer's own machine or interpolated; leading interpolations, the query
 * and fragment and an interpolation glued to the last segment go; what is
 * left must be a path of URL characters, not a static file, holding two
 * letters in a row outside interpolations.
 * @param {string} raw the literal, interpolations written as ${...}
 * @returns {{ host?: string, path?: string } | null}
 */
export function normaliseLiteral(raw) {
  let s = raw.trim();
  if (!s || s.length > 400 || /\s/.test(s)) return null;
  if (s.includes("%")) s = s.replace(/%[sdvq]/g, "${x}");
  // Both URL patterns are anchored: a text whose first character none of them can take is not tried.
  const c0 = s.charCodeAt(0);
  const web = c0 === 104 || c0 === 72;
  const cf = web ? /^https?:\/\/[^/?#]*\.cloudfunctions\.net(\/[^?#]*)?/i.exec(s) : null;
  if (cf) s = cf[1] ?? "/";
  else {
    const abs = web || c0 === 47 || c0 === 119 || c0 === 87 ? /^(?:(?:https?|wss?):)?\/\/([^/?#]*)(.*)$/i.exec(s) : null;
    if (abs) {
      const host = abs[1].slice(abs[1].lastIndexOf("@") + 1);
      if (!host) return null;
      if (!host.includes("${") && !isLocalHost(host)) {
        if (isReservedHost(host)) return null;
        return { host: host.toLowerCase().replace(/:\d+$/, "") };
      }
      s = abs[2] || "/";
    } else if (/^[a-z][a-z0-9+.-]*:/i.test(s)) return null;
  }
  // Each replacement below runs only where the text has what it could match.
  if (s.startsWith("${")) s = s.replace(/^(?:\$\{[^{}]*\})+/, "");
  const question = s.indexOf("?");
  const hash = s.indexOf("#");
  const q = question < 0 ? hash : hash < 0 ? question : Math.min(question, hash);
  if (q >= 0) s = s.slice(0, q);
  for (let cut = trailingInterpolation(s); cut >= 0; cut = trailingInterpolation(s)) s = s.slice(0, cut);
  if (!s.startsWith("/")) return null;
  const bare = s.includes("${") ? s.replace(/\$\{[^{}]*\}/g, "") : s;
  if (!URL_CHARS.test(bare) || STATIC_FILE.test(bare) || !/[A-Za-z]{2}/.test(bare)) return null;
  return { path: s.includes("//") ? s.replace(/\/{2,}/g, "/") : s };
}

/**
 * Where an interpolation that ends the text and follows a character other
 * than "/" starts, or -1: what s.replace(/([^/])\$\{[^{}]*\}$/, "$1") cuts off.
 * Only the last "${" can start it, since the brace of any later one would
 * stand inside it.
 */
export function trailingInterpolation(/** @type {string} */ s) {
  if (!s.endsWith("}")) return -1;
  const at = s.lastIndexOf("${");
  if (at < 1 || s.charCodeAt(at - 1) === 47 || at + 2 > s.length - 1) return -1;
  for (let i = at + 2; i < s.length - 1; i++) {
    const c = s.charCodeAt(i);
    if (c === 123 || c === 125) return -1;
  }
  return at;
}

/** The quoted literals of one line, interpolations written as ${...} (templates flattened). */
export function lineLiterals(/** @type {string} */ line, /** @type {string} */ lang) {
  /** @type {string[]} */
  const found = [];
  const js = JS_FAMILY.has(lang);
  const go = lang === "go";
  for (let i = 0; i < line.length; i++) {
    const code = line.charCodeAt(i);
    // Neither quote nor backtick: the common case, decided on the code unit.
    if (code !== 96 && code !== 39 && code !== 34) continue;
    const c = line[i];
    if (c === "`" && js) {
      const r = readTemplate(line, i + 1, 0);
      found.push(r.text);
      i = r.end - 1;
    } else if (c === "'" || c === '"' || (c === "`" && go)) {
      const end = c === "`" ? line.indexOf("`", i + 1) : skipQuoted(line, i, c) - 1;
      if (end <= i) continue;
      let text = line.slice(i + 1, end);
      if (lang === "python" && /(?:^|[^\w])[rR]?[fF]$|[fF][rR]$/.test(line.slice(Math.max(0, i - 2), i))) text = fieldsOf(text);
      else if (lang === "swift") text = text.replace(/\\\(([^()]*)\)/g, (_, e) => interp(e));
      else if (lang === "ruby") text = text.replace(/#\{([^{}]*)\}/g, (_, e) => interp(e));
      found.push(text);
      i = end;
    }
  }
  return found;
}

/** A Python f-string's text with each {field} (no brace inside) written as ${...}: the replacement of /\{([^{}]*)\}/g by interp, without a call per field. */
function fieldsOf(/** @type {string} */ text) {
  let out = "";
  let from = 0;
  for (let at = text.indexOf("{"); at >= 0; ) {
    let k = at + 1;
    while (k < text.length && text[k] !== "{" && text[k] !== "}") k++;
    if (k === text.length) break;
    if (text[k] === "{") {
      at = k;
      continue;
    }
    out += text.slice(from, at) + interp(text.slice(at + 1, k));
    from = k + 1;
    at = text.indexOf("{", from);
  }
  return from === 0 ? text : out + text.slice(from);
}

/**
 * A template literal from i (past the backtick) to its end, nested templates
 * inside ${} flattened. Plain text (escapes included) is copied in runs.
 */
function readTemplate(/** @type {string} */ s, /** @type {number} */ i, /** @type {number} */ depth) {
  let text = "";
  let from = i;
  for (let j = i; j < s.length; j++) {
    const c = s[j];
    if (c === "\\") j++;
    else if (c === "`") return { text: text + s.slice(from, j), end: j + 1 };
    else if (c === "$" && s[j + 1] === "{") {
      const e = templateExpr(s, j + 2, depth);
      text += s.slice(from, j) + interp(e.expr);
      j = e.end - 1;
      from = e.end;
    }
  }
  return { text: text + s.slice(from), end: s.length };
}

/** The text of a template's ${} from k (past the brace) up to its closing brace, nested templates flattened; `end` is past that brace. */
function templateExpr(/** @type {string} */ s, /** @type {number} */ k, /** @type {number} */ depth) {
  let level = 1;
  let expr = "";
  let from = k;
  while (k < s.length && level > 0) {
    const d = s[k];
    if (d === "`" && depth < 8) {
      const inner = readTemplate(s, k + 1, depth + 1);
      expr += s.slice(from, k) + "`" + inner.text + "`";
      k = inner.end;
      from = k;
      continue;
    }
    if (d === "{") level++;
    else if (d === "}") level--;
    k++;
  }
  return { expr: expr + s.slice(from, level === 0 ? k - 1 : k), end: k };
}

/** The method of a call on line idx: its verb, a "METHOD" first argument, a `method:` option or (Swift) `httpMethod`. */
function callMethod(/** @type {string[]} */ lines, /** @type {number} */ idx) {
  const l = lines[idx];
  const verb = VERB_CALL.exec(l);
  if (verb) return verb[1].toUpperCase();
  const goVerb = /\bhttp\.(Get|Post|Head|PostForm)\(/.exec(l);
  if (goVerb) return goVerb[1] === "PostForm" ? "POST" : goVerb[1].toUpperCase();
  const first = /\(\s*['"`](GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS|get|post|put|patch|delete)['"`]\s*,/.exec(l);
  if (first) return first[1].toUpperCase();
  for (let j = idx; j < Math.min(lines.length, idx + 7); j++) {
    if (j > idx && (VERB_CALL.test(lines[j]) || /\bfetch\s*\(|^\s*(?:export\s+)?(?:async\s+)?(?:function|def|func)\b/.test(lines[j]))) break;
    const opt = /\b(?:method|httpMethod)\s*[:=]\s*\.?['"`]?(GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS|get|post|put|patch|delete)\b/.exec(lines[j]);
    if (opt) return opt[1].toUpperCase();
  }
  return null;
}

/**
 * HTTP calls and hosts of a file: every literal on a line about HTTP (or
 * assigning a variable that an HTTP call uses within 10 lines), navigation and
 * route registration lines left out; lines over 500 characters are not searched.
 * @param {Ctx} ctx
 * @param {Extraction} out
 * @param {Set<number>} skipLines 1-based lines of routes, mounts and helper bodies
 */
function findCalls(ctx, out, skipLines) {
  const lines = ctx.lines;
  const swiftAll = ctx.lang === "swift" && /\b(?:URLRequest|URLSession|URLComponents)\b/.test(ctx.text);
  // What was recorded, by the line it is recorded on: no key text is made per literal.
  /** @type {Map<number, Set<string>>} */
  const seen = new Map();
  // Whether a line's code (its literals' contents removed) names HTTP, by line: a line where a
  // variable's use was looked for is often asked again as a line of its own.
  /** @type {Map<number, boolean>} */
  const httpCode = new Map();
  const codeNamesHttp = (/** @type {number} */ j) => {
    let named = httpCode.get(j);
    if (named === undefined) {
      const code = withoutStrings(lines[j]);
      named = HTTP_WORD.test(code) || VERB_CALL.test(code);
      httpCode.set(j, named);
    }
    return named;
  };
  const quoted = quotedLines(ctx.text, ctx.starts);
  for (let i = 0; i < lines.length; i++) {
    const l = lines[i];
    if (l.length > CALL_LINE_LIMIT || skipLines.has(i + 1)) continue;
    if (!quoted[i]) continue;
    const assign = ASSIGNMENT.exec(l);
    const wordy = swiftAll || HTTP_WORD.test(l) || VERB_CALL.test(l);
    if (!wordy && !assign) continue;
    if (NAVIGATION.test(l) || /^\s*(?:import|export\s+\*|from\s+\S+\s+import)\b|\brequire\s*\(/.test(l)) continue;
    const found = lineLiterals(l, ctx.lang).map(normaliseLiteral).filter((x) => x !== null);
    if (!found.length) continue;
    let use = -1;
    if (assign) use = variableUse(lines, i, assign[1], codeNamesHttp);
    const qualifies = swiftAll || (wordy && codeNamesHttp(i));
    if (!qualifies && use < 0) continue;
    const at = use >= 0 ? use : i;
    const method = callMethod(lines, at);
    let onLine = seen.get(at);
    if (!onLine) seen.set(at, (onLine = new Set()));
    for (const f of found) {
      if (!f) continue;
      const key = /** @type {string} */ (f.host ?? f.path);
      if (onLine.has(key)) continue;
      onLine.add(key);
      if (f.host) out.hosts.push({ host: f.host, line: i + 1 });
      else if (f.path) out.calls.push({ method, path: f.path, line: at + 1 });
    }
  }
}

/**
 * Which lines (0-based, of a text with these line starts) hold a quote, a
 * double quote or a backtick: found from the quotes, one search per line
 * that holds one, where most lines hold none and asking each line for each
 * of the three cost three calls a line.
 * @param {string} text @param {number[]} starts
 */
export function quotedLines(text, starts) {
  const marked = new Uint8Array(starts.length);
  for (const q of ['"', "'", "`"]) {
    for (let at = text.indexOf(q); at >= 0; ) {
      const line = lineOf(starts, at) - 1;
      marked[line] = 1;
      at = line + 1 < starts.length ? text.indexOf(q, starts[line + 1]) : -1;
    }
  }
  return marked;
}

/**
 * A line with the contents of its quoted literals removed, so that only code
 * can name HTTP: each closed '' or "" literal becomes "" and each template
 * text run (up to a backtick or "${") becomes a lone backtick. Stepped
 * through by hand: two global replacements cost a line several times more.
 */
export function withoutStrings(/** @type {string} */ l) {
  const quoted = l.includes('"') || l.includes("'") ? withoutQuoted(l) : l;
  return quoted.includes("`") ? withoutTemplateText(quoted) : quoted;
}

/** A line terminator, which an escape's "." never takes. */
const isTerminator = (/** @type {number} */ c) => c === 10 || c === 13 || c === 0x2028 || c === 0x2029;

/** Where an escape-aware run from j (inside a literal opened by `q`) finds its closing quote, or -1. */
function closingQuote(/** @type {string} */ l, /** @type {number} */ j, /** @type {number} */ q) {
  while (j < l.length) {
    const c = l.charCodeAt(j);
    if (c === q) return j;
    if (c === 92) {
      // A backslash before a line terminator or the end stops the run short of any quote.
      if (j + 1 >= l.length || isTerminator(l.charCodeAt(j + 1))) return -1;
      j += 2;
    } else j++;
  }
  return -1;
}

/** Every closed '' or "" literal of a line as "" (an unclosed quote stays a character). */
function withoutQuoted(/** @type {string} */ l) {
  let out = "";
  let from = 0;
  for (let i = 0; i < l.length; i++) {
    const c = l.charCodeAt(i);
    if (c !== 34 && c !== 39) continue;
    const end = closingQuote(l, i + 1, c);
    if (end < 0) continue;
    out += l.slice(from, i) + '""';
    from = end + 1;
    i = end;
  }
  return out === "" ? l : out + l.slice(from);
}

/** Every backtick with the template text after it (escapes, "$" not before "{") as a lone backtick. */
function withoutTemplateText(/** @type {string} */ l) {
  let out = "";
  let from = 0;
  for (let i = l.indexOf("`"); i >= 0; i = l.indexOf("`", i)) {
    let j = i + 1;
    while (j < l.length) {
      const c = l.charCodeAt(j);
      if (c === 96 || (c === 36 && l.charCodeAt(j + 1) === 123)) break;
      if (c === 92) {
        if (j + 1 >= l.length || isTerminator(l.charCodeAt(j + 1))) break;
        j += 2;
      } else j++;
    }
    out += l.slice(from, i + 1);
    from = j;
    i = j;
  }
  return out + l.slice(from);
}

const isWordCode = (/** @type {number} */ c) =>
  (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95 || c === 36;

/** Whether a line holds an identifier as a whole word (no letter, digit, "_" or "$" on either side). */
export function hasWord(/** @type {string} */ l, /** @type {string} */ name) {
  for (let at = l.indexOf(name); at >= 0; at = l.indexOf(name, at + 1)) {
    if ((at === 0 || !isWordCode(l.charCodeAt(at - 1))) && !isWordCode(l.charCodeAt(at + name.length))) return true;
  }
  return false;
}

/**
 * The line (within the next 10) where an HTTP call uses a variable, or -1.
 * @param {string[]} lines @param {number} i @param {string} name
 * @param {(j: number) => boolean} codeNamesHttp whether line j's code, its literals' contents removed, names HTTP
 */
function variableUse(lines, i, name, codeNamesHttp) {
  for (let j = i + 1; j < Math.min(lines.length, i + 11); j++) {
    const l = lines[j];
    if (l.length > CALL_LINE_LIMIT || !hasWord(l, name) || NAVIGATION.test(l)) continue;
    if (codeNamesHttp(j)) return j;
  }
  return -1;
}

const HELPER_DEF_JS =
  /^\s*(?:export\s+)?(?:(?:async\s+)?function\s+([A-Za-z_$][\w$]*)\s*(?:<[^>\n]*>)?\s*\(\s*([A-Za-z_$][\w$]*)|(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=\n]*)?=\s*(?:async\s+)?(?:<[^>\n]*>)?(?:\(\s*([A-Za-z_$][\w$]*)|([A-Za-z_$][\w$]*)\s*=>)|(?:(?:public|private|protected|static|async)\s+)*([A-Za-z_$][\w$]*)\s*(?:<[^>\n]*>)?\s*\(\s*([A-Za-z_$][\w$]*)\s*[:,)][^;]*\{\s*$)/;
const HELPER_DEF_PY = /^(\s*)(?:async\s+)?def\s+(\w+)\s*\(\s*(?:self\s*,\s*)?(\w+)/;

/**
 * Same-file helpers that splice their first parameter into a fetched URL:
 * their prefix, their method (default GET) and the lines of their bodies.
 * @param {Ctx} ctx
 */
function urlHelpers(ctx) {
  /** @type {{ name: string, prefix: string, method: string, from: number, to: number }[]} */
  const helpers = [];
  const lines = ctx.lines;
  const py = ctx.lang === "python";
  for (let i = 0; i < lines.length; i++) {
    const l = lines[i];
    if (l.length > CALL_LINE_LIMIT || !l.includes("(")) continue;
    if (py ? !l.includes("def") : !l.includes("function") && !l.includes("=>") && !l.includes("{")) continue;
    let name;
    let param;
    if (py) {
      const m = HELPER_DEF_PY.exec(l);
      if (!m) continue;
      name = m[2];
      param = m[3];
    } else {
      const m = HELPER_DEF_JS.exec(l);
      if (!m) continue;
      name = m[1] ?? m[3] ?? m[6];
      param = m[2] ?? m[4] ?? m[5] ?? m[7];
      if (/^(if|for|while|switch|catch|function)$/.test(name)) continue;
    }
    const to = Math.min(lines.length, i + 25);
    if (!splicesParam(ctx, i, to, param)) continue;
    const found = helperPrefix(ctx, i, to, param);
    if (found) helpers.push({ name, ...found, from: i, to: found.end });
  }
  return helpers;
}

/**
 * Whether lines [from, to) splice `param` ("{param}", "+ param" or "+param").
 * None of them spans a line, so the lines' text is searched in one piece.
 * @param {Ctx} ctx @param {number} from @param {number} to @param {string} param
 */
function splicesParam(ctx, from, to, param) {
  const text = ctx.text;
  const start = ctx.starts[from];
  const end = to < ctx.starts.length ? ctx.starts[to] : text.length;
  // Each use of the name is looked at once for the three forms, in place: nothing before `start` or from `end` on is read.
  for (let at = text.indexOf(param, start); at >= 0 && at + param.length <= end; at = text.indexOf(param, at + 1)) {
    const before = at - 1 >= start ? text.charCodeAt(at - 1) : -1;
    const after = at + param.length < end ? text.charCodeAt(at + param.length) : -1;
    if ((before === 123 && after === 125) || before === 43 || (before === 32 && at - 2 >= start && text.charCodeAt(at - 2) === 43)) return true;
  }
  return false;
}

function helperPrefix(/** @type {Ctx} */ ctx, /** @type {number} */ from, /** @type {number} */ to, /** @type {string} */ param) {
  const lines = ctx.lines;
  const mark = "${" + param + "}";
  for (let j = from; j < to; j++) {
    const l = lines[j];
    if (l.length > CALL_LINE_LIMIT || !(HTTP_WORD.test(l) || VERB_CALL.test(l))) continue;
    for (const lit of lineLiterals(l, ctx.lang)) {
      const at = lit.indexOf(mark);
      let before = null;
      if (at >= 0 && lit.slice(at + mark.length).replace(/\$\{[^{}]*\}/g, "") === "") before = lit.slice(0, at);
      else if (new RegExp("['\"`]" + "\\s*\\+\\s*" + param + "\\b").test(l)) before = lit;
      if (before === null) continue;
      const stripped = before.replace(/^(?:\$\{[^{}]*\})+/, "").replace(/^https?:\/\/[^/]*/, "");
      const prefix = stripped === "" || stripped === "/" ? "" : normaliseLiteral(stripped)?.path ?? null;
      if (prefix === null) continue;
      let method = "GET";
      for (let k = from; k < to; k++) {
        const opt = /\bmethod\s*[:=]\s*['"`](\w+)['"`]/.exec(lines[k]) ?? VERB_CALL.exec(lines[k]);
        if (opt) {
          method = opt[1].toUpperCase();
          break;
        }
      }
      return { prefix, method, end: j };
    }
  }
  return null;
}

/** Calls of the same-file URL helpers with a literal first argument. */
function helperCalls(/** @type {Ctx} */ ctx, /** @type {Extraction} */ out, /** @type {ReturnType<typeof urlHelpers>} */ helpers, /** @type {Set<number>} */ skip) {
  for (const h of helpers) {
    for (let j = h.from; j <= h.to; j++) skip.add(j + 1);
  }
  if (!helpers.length) return;
  /** @type {Map<string, (typeof helpers)[number]>} */
  const byName = new Map(helpers.map((h) => [h.name, h]));
  const names = [...byName.keys()].map((n) => n.replace(/\$/g, "\\$")).join("|");
  const re = new RegExp("(?<![\\w$])(?:this\\.|self\\.)?(" + names + ")\\s*(?:<[^>\\n]*>)?\\(\\s*[fr]?(['\"`])([^'\"`\\n]*)\\2", "g");
  for (let m = re.exec(ctx.text); m; m = re.exec(ctx.text)) {
    const h = /** @type {(typeof helpers)[number]} */ (byName.get(m[1]));
    const line = ctx.line(m.index);
    if (line - 1 >= h.from && line - 1 <= h.to) continue;
    const arg = m[3].startsWith("/") ? m[3] : "/" + m[3];
    const norm = normaliseLiteral(joinPath(h.prefix, arg));
    if (!norm?.path) continue;
    const own = /\bmethod\s*[:=]\s*['"`](\w+)['"`]/.exec(ctx.lines[line - 1] ?? "");
    out.calls.push({ method: own ? own[1].toUpperCase() : h.method, path: norm.path, line });
  }
}

// ---------------------------------------------------------------- the entry point

/**
 * Everything one file yields: imports, symbols, routes, mounts, calls, hosts,
 * doc, and the language extras.
 * @param {string} source
 * @param {string} language
 * @param {string} path
 * @param {string} [blanked] the source with its comments blanked, when the caller has it already
 * @param {number[]} [starts] the line starts of `blanked`, when the caller has them too
 * @returns {Extraction}
 */
export function extract(source, language, path, blanked, starts) {
  /** @type {Extraction} */
  const out = { imports: [], symbols: [], routes: [], mounts: [], routers: {}, calls: [], hosts: [] };
  const ctx = new Ctx(source, language, path, blanked, starts);
  const doc = fileDoc(source, language, source.length <= 20000 ? ctx.raw : undefined);
  if (doc) out.doc = doc;
  /** @type {Set<number>} */
  const skip = new Set();
  const lang = language;
  if (JS_FAMILY.has(lang)) {
    jsImports(ctx, out);
    jsSymbols(ctx, out);
    jsRouters(ctx, out, skip);
    jsRoutes(ctx, out, skip);
    jsMounts(ctx, out, skip);
    nextRoutes(ctx, out);
    keyedRoutes(ctx, out, skip);
    firebaseFunctions(ctx, out);
    callables(ctx, out);
  } else if (lang === "python") {
    pyImports(ctx, out);
    pySymbols(ctx, out);
    pyRouters(ctx, out, skip);
    pyRoutes(ctx, out, skip);
    keyedRoutes(ctx, out, skip);
  } else if (lang === "go") {
    goImports(ctx, out);
    goSymbols(ctx, out);
    goRoutes(ctx, out, skip);
  } else if (lang === "rust") {
    rustImports(ctx, out);
    rustSymbols(ctx, out);
    rustRoutes(ctx, out, skip);
  } else if (["java", "kotlin", "scala", "groovy"].includes(lang)) {
    jvmImports(ctx, out);
    jvmSymbols(ctx, out);
    springRoutes(ctx, out, skip);
  } else if (lang === "swift") {
    swiftExtract(ctx, out);
  } else {
    pathImports(ctx, out);
  }
  if (JS_FAMILY.has(lang) || lang === "python") helperCalls(ctx, out, urlHelpers(ctx), skip);
  if (lang !== "css" && lang !== "sql" && lang !== "html") findCalls(ctx, out, skip);
  return out;
}

