// @ts-check
// Reading a file of the project by its path beneath the project's root. Any
// folder on the way may be a link a cloned project carries (`docs -> /etc`),
// and a name found in one of its files (an `extends`, an import) may climb
// out: refusing a link at the last name alone would still read elsewhere.
// So the file is opened as the bounded reader opens one (never following a
// link at its name, never waiting, a regular file only), and then the open
// descriptor itself must stand beneath the root's real path: a look at the
// path before the open could be swapped after it. One readlink per file; the
// root is resolved once per thread. A folder's names are listed through
// the folder opened with no link on the way, as the writer opens one.
//
//   const text = readTextBeneath(root, "tsconfig.json", MAX_CONFIG_FILE_BYTES);
//   for (const name of listBeneath(root, ".tarvo/orvix/descriptions")) ...
import { closeSync, constants, fstatSync, openSync, readdirSync, readlinkSync, realpathSync } from "node:fs";
import path from "node:path";

import { openFolderBeneath } from "./beneath.mjs";
import { readOpen } from "./boundedRead.mjs";

/** The real path of each root read beneath on this thread. @type {Map<string, string>} */
const realRoots = new Map();

/** The real path of `root`, resolved once (a failure is not kept: the folder may come). @param {string} root */
function realRoot(root) {
  let real = realRoots.get(root);
  if (real === undefined) {
    real = realpathSync(root);
    realRoots.set(root, real);
  }
  return real;
}

/**
 * The regular file `rel` beneath `root`, open (the caller closes it), with
 * its size as the open found it. With `exact`, the descriptor must be the
 * file at that very path (no link anywhere on the way, even one within the
 * root); without, anywhere beneath the root will do. Fails with the open's
 * own code (ENOENT; ELOOP for a link at the name), ELOOP for a file that
 * lies elsewhere, EISDIR for a folder, EINVAL for any other kind of file.
 * @param {string} root @param {string} rel @param {{ exact?: boolean }} [options]
 * @returns {{ fd: number, size: number }}
 */
export function openFileBeneath(root, rel, { exact = false } = {}) {
  const real = realRoot(root);
  const fd = openSync(path.join(root, rel), constants.O_RDONLY | constants.O_NONBLOCK | constants.O_NOFOLLOW);
  try {
    const info = fstatSync(fd);
    if (info.isDirectory()) throw readError("EISDIR", "illegal operation on a directory, read '" + rel + "'");
    if (!info.isFile()) throw readError("EINVAL", "not a regular file, read '" + rel + "'");
    const at = readlinkSync("/proc/self/fd/" + fd);
    const inside = exact ? at === path.join(real, rel) : at.startsWith(real === "/" ? "/" : real + "/");
    if (!inside) throw readError("ELOOP", "a link on the way leads out of the project, read '" + rel + "'");
    return { fd, size: info.size };
  } catch (error) {
    closeSync(fd);
    throw error;
  }
}

/**
 * The bytes of the regular file `rel` beneath `root`, at most `limit` of
 * them: as openFileBeneath, and as the bounded reader past the limit (EFBIG,
 * or with `cut` the first `limit` bytes).
 * @param {string} root @param {string} rel @param {number} limit @param {{ cut?: boolean }} [options]
 * @returns {Buffer}
 */
export function readFileBeneath(root, rel, limit, options = {}) {
  const { fd, size } = openFileBeneath(root, rel);
  try {
    return readOpen(fd, size, limit, options, rel);
  } finally {
    closeSync(fd);
  }
}

/** readFileBeneath's bytes decoded as UTF-8. @param {string} root @param {string} rel @param {number} limit @param {{ cut?: boolean }} [options] */
export function readTextBeneath(root, rel, limit, options) {
  return readFileBeneath(root, rel, limit, options).toString("utf8");
}

/**
 * The names in the folder `rel` beneath `root`, reached through no link on
 * the way (through one they would be another folder's names): fails with
 * ELOOP or ENOTDIR for a link or a file on the way, ENOENT for nothing.
 * @param {string} root @param {string} rel @returns {string[]}
 */
export function listBeneath(root, rel) {
  const fd = openFolderBeneath(root, rel);
  try {
    return readdirSync("/proc/self/fd/" + fd);
  } finally {
    closeSync(fd);
  }
}

/** @param {string} code @param {string} text */
function readError(code, text) {
  const error = /** @type {NodeJS.ErrnoException} */ (new Error(code + ": " + text));
  error.code = code;
  return error;
}
