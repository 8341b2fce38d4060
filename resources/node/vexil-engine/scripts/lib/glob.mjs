// @ts-check
// The globs of architecture.json (`paths`, `exclude`, `ignore`, `packages`,
// `hosts`): `**` any number of folders, `*` within one segment, `?` one
// character, `{a,b}` alternatives, `[abc]` / `[!abc]` one character, and a
// whole segment in brackets (`[id]`, `[...slug]`, `[[...slug]]`) read as
// that folder name literally, since file-based routers name folders so. A
// match also covers everything below what it matches, so "web/app" claims
// the folder's files. A glob's specificity is the length of its literal
// prefix: it decides between two candidate nodes at the same depth.

/**
 * @typedef {{ source: string, pattern: string, re: RegExp, literal: string, wild: boolean,
 *   specificity: number, test: (p: string) => boolean }} Glob
 */

const REGEX_SPECIAL = /[\\^$.*+?()[\]{}|/]/g;
const escapeRe = (/** @type {string} */ s) => s.replace(REGEX_SPECIAL, "\\$&");

/** A leading "./" (repeated) and trailing "/" are ignored. */
export function normaliseGlob(/** @type {string} */ source) {
  let p = source.trim();
  while (p.startsWith("./")) p = p.slice(2);
  while (p.length > 1 && p.endsWith("/")) p = p.slice(0, -1);
  return p;
}

/** The end (exclusive) of a whole bracketed segment starting at `i`, or -1. */
function literalSegmentEnd(/** @type {string} */ p, /** @type {number} */ i) {
  if (p[i] !== "[" || (i > 0 && p[i - 1] !== "/")) return -1;
  let end = p.indexOf("/", i);
  if (end < 0) end = p.length;
  return end - i >= 2 && p[end - 1] === "]" ? end : -1;
}

/** The index of the "}" closing the "{" at `i` (nesting counted), or -1. */
function closingBrace(/** @type {string} */ p, /** @type {number} */ i) {
  let depth = 0;
  for (let k = i; k < p.length; k++) {
    if (p[k] === "{") depth++;
    else if (p[k] === "}" && --depth === 0) return k;
  }
  return -1;
}

/** The top-level alternatives of a brace body. */
function splitAlternatives(/** @type {string} */ body) {
  /** @type {string[]} */
  const out = [];
  let depth = 0;
  let from = 0;
  for (let k = 0; k < body.length; k++) {
    if (body[k] === "{") depth++;
    else if (body[k] === "}") depth--;
    else if (body[k] === "," && depth === 0) {
      out.push(body.slice(from, k));
      from = k + 1;
    }
  }
  out.push(body.slice(from));
  return out;
}

/**
 * A character class "[...]" at `i` within one segment: its regex and end, or
 * null (then the "[" is literal). Ranges run upwards; "-" elsewhere is itself.
 */
function charClass(/** @type {string} */ p, /** @type {number} */ i) {
  let k = i + 1;
  const negate = p[k] === "!" || p[k] === "^";
  if (negate) k++;
  const start = k;
  if (p[k] === "]") k++;
  while (k < p.length && p[k] !== "]" && p[k] !== "/") k++;
  if (p[k] !== "]" || k === start) return null;
  const body = [...p.slice(start, k)];
  let re = "";
  for (let j = 0; j < body.length; j++) {
    const esc = (/** @type {string} */ c) => "\\u{" + (c.codePointAt(0) ?? 0).toString(16) + "}";
    if (body[j + 1] === "-" && j + 2 < body.length) {
      if ((body[j].codePointAt(0) ?? 0) > (body[j + 2].codePointAt(0) ?? 0)) return null;
      re += esc(body[j]) + "-" + esc(body[j + 2]);
      j += 2;
    } else re += esc(body[j]);
  }
  return { re: negate ? "[^/" + re + "]" : "[" + re + "]", end: k + 1 };
}

/**
 * The regular-expression text of a pattern (no anchors). `atStart` tells
 * whether the pattern begins a segment, for `**` and bracketed segments.
 * @param {string} p
 * @param {boolean} atStart
 * @returns {string}
 */
function compile(p, atStart) {
  let out = "";
  let i = 0;
  const segStart = (/** @type {number} */ k) => (k === 0 ? atStart : p[k - 1] === "/");
  while (i < p.length) {
    const c = p[i];
    if (c === "[" && segStart(i)) {
      const end = literalSegmentEnd(p, i);
      if (end > 0) {
        out += escapeRe(p.slice(i, end));
        i = end;
        continue;
      }
    }
    if (c === "*" && p[i + 1] === "*") {
      const wholeSegment = segStart(i) && (i + 2 === p.length || p[i + 2] === "/");
      if (wholeSegment && p[i + 2] === "/") {
        out += "(?:[^/]*/)*";
        i += 3;
      } else if (wholeSegment) {
        out += ".*";
        i += 2;
      } else {
        out += "[^/]*";
        i += 2;
      }
      continue;
    }
    if (c === "*") {
      out += "[^/]*";
      i++;
    } else if (c === "?") {
      out += "[^/]";
      i++;
    } else if (c === "[") {
      const cls = charClass(p, i);
      if (cls) {
        out += cls.re;
        i = cls.end;
      } else {
        out += "\\[";
        i++;
      }
    } else if (c === "{") {
      const close = closingBrace(p, i);
      const alts = close > 0 ? splitAlternatives(p.slice(i + 1, close)) : [];
      if (alts.length < 2) {
        out += "\\{";
        i++;
        continue;
      }
      const start = segStart(i);
      out += "(?:" + alts.map((a) => compile(a, start)).join("|") + ")";
      i = close + 1;
    } else {
      out += escapeRe(c);
      i++;
    }
  }
  return out;
}

/** The literal prefix: everything before the first wildcard (bracketed segments count as literal). */
export function literalPrefix(/** @type {string} */ p) {
  for (let i = 0; i < p.length; i++) {
    const c = p[i];
    if (c === "[") {
      const end = literalSegmentEnd(p, i);
      if (end > 0) {
        i = end - 1;
        continue;
      }
      if (!charClass(p, i)) continue;
      return p.slice(0, i);
    }
    if (c === "*" || c === "?") return p.slice(0, i);
    if (c === "{") {
      const close = closingBrace(p, i);
      if (close > 0 && splitAlternatives(p.slice(i + 1, close)).length > 1) return p.slice(0, i);
    }
  }
  return p;
}

/**
 * A compiled glob. It matches a path equal to what it matches or below it.
 * @param {string} source
 * @returns {Glob}
 */
export function compileGlob(source) {
  const pattern = normaliseGlob(source);
  const literal = literalPrefix(pattern);
  const wild = literal.length !== pattern.length;
  // A trailing "/**" says what the folder rule says already: the folder and everything below it.
  let core = pattern;
  while (core.endsWith("/**") && core.length > 3) core = core.slice(0, -3);
  const body = core === "" ? "" : compile(core, true);
  const re = new RegExp("^" + body + (core === "" || core === "**" ? "" : "(?:/.*)?") + "$", "su");
  // A literal prefix that ends a folder lets most paths be refused without the regex.
  const coreLiteral = literalPrefix(core);
  const quick = coreLiteral.includes("/") ? coreLiteral.slice(0, coreLiteral.lastIndexOf("/") + 1) : "";
  /** @param {string} p */
  const test = (p) => (quick === "" || p.startsWith(quick)) && re.test(p);
  return { source, pattern, re, literal, wild, specificity: literal.length, test };
}
