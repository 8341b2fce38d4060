// @ts-check
// Reading a file that a project or the local-data folder holds, where anyone
// may have put anything at the name: the open never waits (a FIFO without a
// writer is refused, not waited on), only a regular file is read, and never
// more than a limit, so a link to /dev/zero or an endless file cannot take
// the memory. Every module of this package reads such files through here.
//
//   const text = readBoundedText(join(folder, "program.json"), MAX_PROGRAM_FILE_BYTES);
import { closeSync, constants, fstatSync, openSync, readSync } from "node:fs";

const CHUNK = 64 * 1024;

/**
 * A descriptor of the regular file at `file`, for a reader that goes through
 * it piece by piece (and closes it). Fails with an error whose `code` is the
 * open's own (ENOENT; ELOOP for a link when `follow` is false), EISDIR for a
 * folder or EINVAL for any other kind of file.
 * @param {string | URL} file @param {{ follow?: boolean }} [options]
 * @returns {number}
 */
export function openRegular(file, { follow = true } = {}) {
  return openSized(file, { follow }).fd;
}

/** openRegular's descriptor and the file's size as the open found it. @param {string | URL} file @param {{ follow?: boolean }} [options] */
function openSized(file, { follow = true } = {}) {
  const fd = openSync(file, constants.O_RDONLY | constants.O_NONBLOCK | (follow ? 0 : constants.O_NOFOLLOW));
  try {
    const info = fstatSync(fd);
    if (info.isDirectory()) throw readError("EISDIR", "illegal operation on a directory, read");
    if (!info.isFile()) throw readError("EINVAL", `not a regular file, read '${String(file)}'`);
    return { fd, size: info.size };
  } catch (error) {
    closeSync(fd);
    throw error;
  }
}

/**
 * The bytes of the regular file at `file`, at most `limit` of them: as
 * openRegular, and EFBIG past the limit, or with `cut` the first `limit`
 * bytes of a longer file.
 * @param {string | URL} file @param {number} limit @param {{ follow?: boolean, cut?: boolean }} [options]
 * @returns {Buffer}
 */
export function readBounded(file, limit, options = {}) {
  const { fd, size } = openSized(file, options);
  try {
    return readOpen(fd, size, limit, options, String(file));
  } finally {
    closeSync(fd);
  }
}

/**
 * As readBounded, from the regular file the caller opened (and closes), whose
 * size as its open found it is `size`.
 * @param {number} fd @param {number} size @param {number} limit @param {{ cut?: boolean }} [options] @param {string} [name] for the error
 * @returns {Buffer}
 */
export function readOpen(fd, size, limit, options = {}, name = "fd " + fd) {
  // Sized by the file as it is now (one byte past it, or past the limit, to
  // see growth), so that a small file costs one buffer and one read.
  let buf = Buffer.allocUnsafe(Math.min(size, limit) + 1);
  let total = 0;
  for (;;) {
    if (total === buf.length) {
      if (total > limit) {
        if (options.cut) return buf.subarray(0, limit);
        throw readError("EFBIG", `file larger than ${limit} bytes, read '${name}'`);
      }
      const grown = Buffer.allocUnsafe(Math.min(total + Math.max(CHUNK, total), limit + 1));
      buf.copy(grown, 0, 0, total);
      buf = grown;
    }
    const n = readSync(fd, buf, total, buf.length - total, null);
    if (n === 0) return buf.subarray(0, total);
    total += n;
  }
}

/**
 * The file's text, decoded as UTF-8 the way readFileSync(file, "utf8") does.
 * @param {string | URL} file @param {number} limit @param {{ follow?: boolean, cut?: boolean }} [options]
 */
export function readBoundedText(file, limit, options) {
  return readBounded(file, limit, options).toString("utf8");
}

/** @param {string} code @param {string} text */
function readError(code, text) {
  const error = /** @type {NodeJS.ErrnoException} */ (new Error(`${code}: ${text}`));
  error.code = code;
  return error;
}
