// @ts-check
// The optional pointer to the map in the project's CLAUDE.local.md: a marked
// block telling future Claude Code sessions that the map exists and how to
// look things up in it. Written only when asked for (--claude-md) or over a
// block that is already there; a block found in CLAUDE.md or
// .claude/CLAUDE.md moves out (CLAUDE.md is usually committed, the note is
// about this machine's map); "<!-- orvix:off -->" opts out. CLAUDE.local.md
// is kept out of git through the repository's info/exclude.
import { closeSync } from "node:fs";
import path from "node:path";

import { appendFileBeneath, openFolderBeneath, removeBeneath, removeLeftoversBeneath, writeFileBeneath } from "./beneath.mjs";
import { readBounded } from "./boundedRead.mjs";
import { git, toPosix, utf8Text } from "./common.mjs";

export const START = "<!-- orvix:start -->";
export const END = "<!-- orvix:end -->";
export const OFF = "<!-- orvix:off -->";
const LOCAL = "CLAUDE.local.md";
const SHARED = ["CLAUDE.md", ".claude/CLAUDE.md"];
// Far beyond any note file; a larger one, like a FIFO or a device, reads as absent.
const MAX_NOTE_FILE_BYTES = 16 * 1024 * 1024;
// Whole writes of a note file tried over a text that keeps changing under them.
const MAX_WRITE_ATTEMPTS = 4;
const EXCLUDE_COMMENT = "# Orvix: the map's note for Claude Code (CLAUDE.local.md) stays on this machine";

/** The block, with "\n" line endings. */
export function claudeBlock(/** @type {string} */ mapRel) {
  const q = "node " + mapRel + "/query.mjs";
  return [
    START,
    "## Orvix: map of this codebase",
    "",
    "An interactive map of this codebase (its parts, files, endpoints and how they connect) is kept in `" + mapRel + "/`.",
    "Before searching the code by hand, look things up in it:",
    "",
    "- `" + q + ' find "<words>"` finds parts, files, endpoints and symbols by name or description.',
    "- `" + q + ' show <file path | module id | "GET /path">` tells what one item is, what it uses and what uses it.',
    "- `" + q + " path <from> <to>` shows how two items connect.",
    "- `" + q + " overview` gives the parts of the system, its flows and its recent work.",
    "",
    "The map can lag behind recent edits: trust the code when the two disagree.",
    "To open the map in a browser: `node " + mapRel + "/serve.mjs`.",
    'When the user asks to "atualizar o Orvix" (update the map), run the Orvix skill again to bring it up to date.',
    END,
  ].join("\n");
}

/** Where the block sits in a text: [start, end) including the end marker, or null. */
export function findBlock(/** @type {string} */ text) {
  const first = text.indexOf(START);
  if (first < 0) return null;
  const e = text.indexOf(END, first + START.length);
  if (e < 0) return null;
  // A start marker left without its end (a half-deleted old note) is not
  // part of the block: the block opens at the start marker nearest its end.
  const s = text.lastIndexOf(START, e - START.length);
  return { start: s, end: e + END.length };
}

/** The text with the block taken out (with the line break after it and one blank line before it). */
export function removeBlock(/** @type {string} */ text) {
  const at = findBlock(text);
  if (!at) return text;
  let start = at.start;
  let end = at.end;
  if (text.startsWith("\r\n", end)) end += 2;
  else if (text[end] === "\n") end += 1;
  const before = text.slice(0, start).replace(/(?:\r?\n)(?:\r?\n)$/, (m) => m.slice(0, m.indexOf("\n") + 1));
  return before + text.slice(end);
}

/**
 * The text with the block in place of the old one, or appended after a blank
 * line; the file's line endings are kept.
 * @param {string} text
 * @param {string} block the block with "\n" line endings
 */
export function placeBlock(text, block) {
  const eol = text.includes("\r\n") ? "\r\n" : "\n";
  const own = block.split("\n").join(eol);
  const at = findBlock(text);
  if (at) {
    // Later copies of the block (a bad merge, a paste) go, so that one note remains.
    let rest = text.slice(at.end);
    while (findBlock(rest)) rest = removeBlock(rest);
    return text.slice(0, at.start) + own + rest;
  }
  if (text.trim() === "") return own + eol;
  // A stray "\r" at the end goes too, or it would pair with the new line break.
  const trimmed = text.replace(/[\r\n]+$/, "");
  return trimmed + eol + eol + own + eol;
}

/**
 * A file's text: null when there is none, undefined when something stands
 * there that cannot be read (a FIFO, a device, a file past the bound, bytes
 * that are not UTF-8), which is then left as it is rather than written over:
 * a text decoded with U+FFFD in place of such bytes would lose them.
 * @param {string} p @param {boolean} [follow] @returns {string | null | undefined}
 */
const readText = (p, follow = true) => {
  try {
    return utf8Text(readBounded(p, MAX_NOTE_FILE_BYTES, { follow }));
  } catch (e) {
    return /** @type {NodeJS.ErrnoException} */ (e).code === "ENOENT" ? null : undefined;
  }
};

/**
 * readText of `rel` beneath `base`, no link followed on the way or at the
 * name: a link reads as undefined, so nothing is written there and a note
 * in what it leads to stays where it is.
 * @param {string} base @param {string} rel @returns {string | null | undefined}
 */
function readBeneath(base, rel) {
  let dir;
  try {
    dir = openFolderBeneath(base, path.posix.dirname(rel));
  } catch (e) {
    return /** @type {NodeJS.ErrnoException} */ (e).code === "ENOENT" ? null : undefined;
  }
  try {
    return readText("/proc/self/fd/" + dir + "/" + path.posix.basename(rel), false);
  } finally {
    closeSync(dir);
  }
}

/** Whether an append was refused for what stands at the name: a link, or a file with other names. */
const notAppendable = (/** @type {unknown} */ e) => ["ELOOP", "EMLINK"].includes(/** @type {any} */ (e)?.code);

/** Whether git tracks a path (false outside a repository). */
const tracked = (/** @type {string} */ root, /** @type {string} */ rel) => git(["ls-files", "--error-unmatch", "--", rel], root) !== null;

/** Adds "/<prefix>CLAUDE.local.md" to info/exclude once, unless it is committed or already ignored. */
function excludeLocal(/** @type {string} */ root) {
  if (git(["rev-parse", "--git-dir"], root) === null) return null;
  if (tracked(root, LOCAL) || git(["check-ignore", "-q", "--", LOCAL], root) !== null) return null;
  // The folder's name as git prints it, only the line's end taken off: a
  // name may begin or end with a space.
  const prefix = (git(["rev-parse", "--show-prefix"], root) ?? "").replace(/\n$/, "");
  // No ignore line can hold a line break; such a folder's note is not listed.
  if (/[\n\r]/.test(prefix)) return null;
  const excludeRel = (git(["rev-parse", "--git-path", "info/exclude"], root) ?? "").trim();
  if (!excludeRel) return null;
  const file = path.resolve(root, excludeRel);
  if (path.basename(file) !== "exclude" || path.basename(path.dirname(file)) !== "info") return null;
  // The git folder is where git says; a downloaded project may carry a link
  // at its info folder, which is never gone through.
  const gitDir = path.dirname(path.dirname(file));
  // The name's pattern characters escaped, so the line matches this folder alone.
  const line = "/" + prefix.replace(/[\\*?[]/g, "\\$&") + LOCAL;
  const read = readBeneath(gitDir, "info/exclude");
  if (read === undefined) return null;
  const current = read ?? "";
  if (current.split(/\r?\n/).includes(line)) return null;
  const sep = current === "" || current.endsWith("\n") ? "" : "\n";
  // Appended, not rewritten from the text read: the Builder's worktree
  // set-up (and the user) add lines to this file too, and one added since
  // the read would be lost. A link at the name, or a file with other names,
  // is not written through.
  try {
    appendFileBeneath(gitDir, "info/exclude", sep + EXCLUDE_COMMENT + "\n" + line + "\n");
  } catch (e) {
    if (notAppendable(e)) return null;
    throw e;
  }
  return "CLAUDE.local.md listed in " + toPosix(path.relative(root, file) || file);
}

/**
 * Writes CLAUDE.local.md's new text. A note added at the end is appended:
 * the user and the agent write this file too, and a line one of them added
 * since the read would be lost by a replacement made from it. A note placed
 * elsewhere (over an old one), or at a name that has other names (hard
 * links, whose file elsewhere keeps its text), is written whole, and
 * only while the file, read again right before the rename, still holds the
 * text read; otherwise nothing is written and the text found is answered.
 * @param {string} root @param {string | null} local the text read @param {string} next
 * @returns {{ written: true } | { written: false, now: string | null | undefined }}
 */
function writeLocal(root, local, next) {
  removeLeftoversBeneath(root, LOCAL);
  const read = local ?? "";
  if (next.startsWith(read)) {
    try {
      appendFileBeneath(root, LOCAL, next.slice(read.length));
      return { written: true };
    } catch (e) {
      if (!notAppendable(e)) throw e;
    }
  }
  /** @type {string | null | undefined} */
  let now = local;
  try {
    writeFileBeneath(root, LOCAL, [next], { unchanged: (at) => (now = readText(at, false)) === local, swept: true });
    return { written: true };
  } catch (e) {
    if (/** @type {NodeJS.ErrnoException} */ (e).code !== "ESTALE") throw e;
    return { written: false, now };
  }
}

/**
 * Places the note in CLAUDE.local.md, read as `local`. A text found changed
 * right before a whole write (see writeLocal) gets the note placed again,
 * so that the other writer's edit stays; one that keeps changing, a few
 * times over, is left to them.
 * @param {string} root @param {string | null | undefined} local @param {string} block
 * @returns {string} the report, "skipped (...)" where nothing was placed
 */
function placeLocal(root, local, block) {
  for (let attempt = 0; attempt < MAX_WRITE_ATTEMPTS; attempt++) {
    if (local === undefined) return "skipped (" + LOCAL + " could not be read)";
    if (local !== null && local.includes(OFF)) return "skipped (opted out)";
    const next = placeBlock(local ?? "", block);
    if (next === local) return "up to date in CLAUDE.local.md";
    const write = writeLocal(root, local, next);
    if (write.written) return local !== null && findBlock(local) ? "updated in CLAUDE.local.md" : "added to CLAUDE.local.md";
    local = write.now;
  }
  return "skipped (" + LOCAL + " kept changing while the note was written)";
}

/**
 * Takes the note out of the shared note file `name`, read beneath `root`
 * as `text`: written whole without it, or removed when nothing else is left
 * and git does not track it. The agent writes these files too: right before
 * the rename or the removal the file is read again, and over a text that
 * changed since, the note is taken out of the fresh one (a few times at
 * most).
 * @param {string} root @param {string} name @param {string | null | undefined} text
 * @returns {boolean} whether a note was taken out
 */
function moveOut(root, name, text) {
  for (let attempt = 0; attempt < MAX_WRITE_ATTEMPTS; attempt++) {
    if (text == null || !findBlock(text)) return false;
    const read = text;
    const unchanged = (/** @type {string} */ at) => (text = readText(at, false)) === read;
    const left = removeBlock(read);
    removeLeftoversBeneath(root, name);
    try {
      if (left.trim() === "" && !tracked(root, name)) removeBeneath(root, name, { unchanged });
      else writeFileBeneath(root, name, [left], { unchanged, swept: true });
      return true;
    } catch (e) {
      if (/** @type {NodeJS.ErrnoException} */ (e).code !== "ESTALE") throw e;
    }
  }
  return false;
}

/**
 * Keeps the note in CLAUDE.local.md.
 * @param {string} root the codebase root
 * @param {string} mapFolder the map folder
 * @param {{ add?: boolean }} [options] add: written even when no block exists yet
 * @returns {string} the text reported after "CLAUDE.LOCAL.MD  "
 */
export function writeClaudeMd(root, mapFolder, options = {}) {
  const rel = toPosix(path.relative(root, mapFolder));
  if (rel === "" || rel.startsWith("..") || path.isAbsolute(rel)) return "skipped (the map folder is outside the codebase)";
  const localFile = path.join(root, LOCAL);
  // A link there is not read through: a cloned project may carry one to a
  // private file, whose text would be copied into the note file.
  const local = readText(localFile, false);
  if (local === undefined) return "skipped (" + LOCAL + " could not be read)";
  // .claude may be a link the project carries: a note found through it is
  // left where it is, never rewritten or removed out there.
  const shared = SHARED.map((name) => ({ name, text: readBeneath(root, name) }));
  const anyBlock = (local !== null && findBlock(local)) || shared.some((s) => s.text != null && findBlock(s.text));
  if (!options.add && !anyBlock) return "not added (offer it to the user; add it with --claude-md)";
  /** @type {string[]} */
  const done = [];
  for (const s of shared) {
    if (moveOut(root, s.name, s.text)) done.push("moved out of " + s.name);
  }
  const placed = placeLocal(root, local, claudeBlock(rel));
  if (placed.startsWith("skipped")) return [placed, ...done].join("; ");
  done.unshift(placed);
  const excluded = excludeLocal(root);
  if (excluded) done.push(excluded);
  return done.join("; ");
}
