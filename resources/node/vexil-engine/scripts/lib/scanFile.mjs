// @ts-check
// The scan's work on one listed file: stat, classification, the read, line
// count, extraction, fingerprints, health findings and screen hints. It runs
// on the scan's worker threads or, for a small codebase, on the main one;
// both give the same record. A file that was read carries its key (its git
// blob id and size), so that the record can be kept and reused while the
// file stays the same.
import * as buffer from "node:buffer";
import * as crypto from "node:crypto";
import { createHash } from "node:crypto";
import { closeSync, lstatSync, readSync } from "node:fs";
import path from "node:path";

import { openRegular, readOpen } from "./boundedRead.mjs";
import { openFileBeneath } from "./readBeneath.mjs";
import { classify, lineStarts } from "./common.mjs";
import { blankComments, extract } from "./extract.mjs";
import { findIssues } from "./health.mjs";
import { findScreens } from "./screens.mjs";

const CHUNK = 1 << 20;
const READ_CATEGORIES = new Set(["code", "config", "docs"]);

/**
 * @typedef {import("./extract.mjs").Extraction} Extraction
 * @typedef {{ path: string, repo: string | null, category: string, lang: string | null, loc: number, bytes: number,
 *   doc?: string, h?: string, sig?: string, symbols?: any[], tooLarge?: boolean, issues?: any[], screens?: any[],
 *   triggers?: any[], error?: string }} ScanFile
 * @typedef {ScanFile & { x?: Extraction, bindings?: Record<string, any>, specs?: Record<string, string> }} WorkFile
 * @typedef {{ path: string, repo: string | null }} Listed
 * @typedef {{ f: WorkFile | null, key?: string, hit?: boolean }} FileResult
 */

/**
 * The texts a worker makes of a read file for the main thread: its late
 * fields (lateFieldsText) and its symbols' names (symbolNamesText).
 * @typedef {{ fields: string, names?: string }} LateText
 */

/** The sorted names of a file's symbols as JSON, which its fingerprint sig is made from. @param {WorkFile} f */
export function symbolNamesText(f) {
  return JSON.stringify((f.x?.symbols ?? []).map((s) => s.name).sort());
}

/** The fields of a file in scan.json after its fingerprints, in their order: none of them changes once the file is read. */
export const LATE_FIELDS = /** @type {const} */ (["symbols", "tooLarge", "issues", "screens", "triggers", "error"]);

/**
 * The JSON text that LATE_FIELDS add to a file's object in scan.json (each
 * field with its leading comma), as JSON.stringify writes them: made where
 * the file is read, the main thread writes it as it is.
 * @param {WorkFile} f
 */
export function lateFieldsText(f) {
  let text = "";
  for (const k of LATE_FIELDS) {
    const value = f[k];
    const json = value === undefined ? undefined : JSON.stringify(value);
    if (json !== undefined) text += "," + JSON.stringify(k) + ":" + json;
  }
  return text;
}

/** Lines that hold something besides white space (a line is read up to its first such character). */
export function countLoc(/** @type {string} */ text) {
  let n = 0;
  for (let at = 0; at < text.length; ) {
    let end = text.indexOf("\n", at);
    if (end < 0) end = text.length;
    for (let i = at; i < end; i++) {
      const c = text.charCodeAt(i);
      if (c !== 32 && c !== 9 && c !== 13 && c !== 12 && c !== 11) {
        n++;
        break;
      }
    }
    at = end + 1;
  }
  return n;
}

/** Lines of a file too large to read whole: line feeds counted in 1 MiB chunks, plus one without a final line feed. */
export function countLinesChunked(/** @type {string} */ abs) {
  let fd;
  try {
    fd = openRegular(abs, { follow: false });
  } catch {
    return 0;
  }
  try {
    return countLinesOpen(fd);
  } finally {
    closeSync(fd);
  }
}

/** countLinesChunked of a file the caller opened (and closes). @param {number} fd */
function countLinesOpen(fd) {
  const buf = Buffer.alloc(CHUNK);
  let lines = 0;
  let last = -1;
  let total = 0;
  try {
    for (let n = readSync(fd, buf, 0, CHUNK, null); n > 0; n = readSync(fd, buf, 0, CHUNK, null)) {
      for (let at = buf.indexOf(10, 0); at >= 0 && at < n; at = buf.indexOf(10, at + 1)) lines++;
      last = buf[n - 1];
      total += n;
    }
  } catch {}
  return total > 0 && last !== 10 ? lines + 1 : lines;
}

/**
 * The listed file open for reading with its size, or null. Git lists what
 * its index holds even beneath a folder since swapped for a link, so only a
 * regular file whose own path is the root's real path and the listed path is
 * taken: a link on the way never has the scan read outside the codebase.
 * @param {string} root @param {string} rel
 */
function openListed(root, rel) {
  try {
    return openFileBeneath(root, rel, { exact: true });
  } catch {
    return null;
  }
}

/**
 * The SHA-1 of bytes in hex: one call where the runtime has it (no hash
 * object is made per file), else through a hash object.
 * @type {(bytes: Buffer) => string}
 */
const sha1Hex = typeof crypto.hash === "function"
  ? (bytes) => /** @type {string} */ (crypto.hash("sha1", bytes, "hex"))
  : (bytes) => createHash("sha1").update(bytes).digest("hex");

/** The first 12 hex digits of the SHA-1 of a text's UTF-8 bytes. */
export const sha12 = typeof crypto.hash === "function"
  ? (/** @type {string} */ s) => /** @type {string} */ (crypto.hash("sha1", s, "hex")).slice(0, 12)
  : (/** @type {string} */ s) => createHash("sha1").update(s).digest("hex").slice(0, 12);

/**
 * The key of a read file: the git blob id of the bytes read (what
 * `git ls-files -s` shows for a file that matches the index) and the size
 * seen before the read, on which the classification depends.
 * @param {Buffer} buf @param {number} size
 */
export function fileKey(buf, size) {
  return createHash("sha1").update("blob " + buf.length + "\0").update(buf).digest("hex") + " " + size;
}

/**
 * One listed file read, classified, extracted and checked; failures become a
 * note on the file, and a path that is no longer a regular file is null.
 * When `known` is the key of the file as read, the work stops there (`hit`):
 * the caller holds the record already.
 * @param {string} root @param {Listed} listed @param {number} maxBytes @param {string} [known]
 * @returns {FileResult}
 */
export function scanFile(root, listed, maxBytes, known) {
  const abs = path.join(root, listed.path);
  try {
    // Only a regular file is opened at all (a device's open may do something).
    if (!lstatSync(abs).isFile()) return { f: null };
  } catch {
    return { f: null };
  }
  const open = openListed(root, listed.path);
  if (!open) return { f: null };
  try {
    return scanOpen(listed, open.fd, open.size, maxBytes, known);
  } finally {
    closeSync(open.fd);
  }
}

/** scanFile's work on the listed file, open as `fd` with `size` bytes. @param {Listed} listed @param {number} fd @param {number} size @param {number} maxBytes @param {string} [known] @returns {FileResult} */
function scanOpen(listed, fd, size, maxBytes, known) {
  const { category, lang } = classify(listed.path, size);
  /** @type {WorkFile} */
  const f = { path: listed.path, repo: listed.repo, category, lang, loc: 0, bytes: size };
  if (!READ_CATEGORIES.has(category)) return { f };
  if (size > maxBytes) {
    f.tooLarge = true;
    f.loc = countLinesOpen(fd);
    return { f };
  }
  let buf;
  try {
    // Within the limit: a file grown past it meanwhile reads as empty.
    buf = readOpen(fd, size, maxBytes);
  } catch {
    buf = Buffer.alloc(0);
  }
  const key = fileKey(buf, size);
  if (key === known) return { f: null, key, hit: true };
  if (buf.includes(0)) {
    f.category = "asset";
    f.lang = null;
    return { f, key };
  }
  readText(f, buf.toString("utf8"), buf);
  return { f, key };
}

/** Line count, extraction with fingerprints, findings and screen hints of a read text file (`bytes`: what it was decoded from). */
function readText(/** @type {WorkFile} */ f, /** @type {string} */ text, /** @type {Buffer} */ bytes) {
  const { category, lang } = f;
  f.loc = countLoc(text);
  /** @type {string[]} */
  const errors = [];
  let blanked;
  try {
    // Text decoded from ASCII bytes has no code unit above 127: it can be blanked as bytes.
    blanked = lang ? blankComments(text, lang, typeof buffer.isAscii === "function" && buffer.isAscii(bytes)) : text;
  } catch (e) {
    errors.push("extract: " + (e instanceof Error ? e.message : String(e)));
  }
  // The line starts of the blanked text, found once for the extraction and the findings.
  const starts = category === "code" && lang && blanked !== undefined ? lineStarts(blanked) : undefined;
  if (category === "code" && lang && blanked !== undefined) {
    try {
      f.x = extract(text, lang, f.path, blanked, starts);
      if (f.x.doc) f.doc = f.x.doc;
      // Valid UTF-8 is the text's own encoding, so its bytes need not be made again.
      f.h = typeof buffer.isUtf8 === "function" && buffer.isUtf8(bytes) ? sha1Hex(bytes).slice(0, 12) : sha12(text);
      if (f.x.symbols.length) f.symbols = f.x.symbols;
      if (f.x.triggers?.length) f.triggers = f.x.triggers;
    } catch (e) {
      errors.push("extract: " + (e instanceof Error ? e.message : String(e)));
    }
  }
  try {
    const issues = findIssues(text, { path: f.path, category: f.category, lang, x: f.x, blanked, starts });
    if (issues.length) f.issues = issues;
  } catch (e) {
    errors.push("health: " + (e instanceof Error ? e.message : String(e)));
  }
  try {
    const screens = findScreens(text, f.path, blanked);
    if (screens.length) f.screens = screens;
  } catch (e) {
    errors.push("screens: " + (e instanceof Error ? e.message : String(e)));
  }
  if (errors.length) f.error = errors.join("; ");
}
