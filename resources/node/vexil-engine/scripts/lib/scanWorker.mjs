// @ts-check
// A worker thread of the scan: runs the per-file work on the batches the
// scan sends (a file sent with the key of its kept record stops at its key
// when that is unchanged). When the scan keeps records, a read file's record comes back
// serialised, its bytes moved to the main thread, which both reads and keeps
// them; otherwise the records travel as they are. Beside each file go the
// texts the map takes from it as they are (see lateFieldsText), and for the
// script (`light`) the file itself without what they stand for.
import { serialize } from "node:v8";
import { workerData } from "node:worker_threads";

import { serveItems } from "./pool.mjs";
import { lateFieldsText, scanFile, symbolNamesText } from "./scanFile.mjs";

const { root, maxBytes, cache, light } = /** @type {{ root: string, maxBytes: number, cache: boolean, light: boolean }} */ (workerData);

/** @typedef {import("./scanFile.mjs").FileResult & { blob?: ArrayBuffer, late?: import("./scanFile.mjs").LateText }} WireResult */

serveItems((/** @type {import("./scanFile.mjs").Listed & { known?: string }} */ item) => {
  const r = scanFile(root, item, maxBytes, item.known);
  // The file's late fields go as the text the map writes, and its symbols' names as its fingerprint needs them: the main thread need not make them.
  const late = r.f ? { fields: lateFieldsText(r.f), names: r.f.x ? symbolNamesText(r.f) : undefined } : undefined;
  const wire = cache ? toWire(r) : r;
  return { ...wire, f: light && r.key && r.f ? lightFile(r.f) : wire.f, late };
}, (/** @type {WireResult} */ r) => (r.blob ? [r.blob] : []));

/**
 * A file without its symbols, findings and screen hints, which the texts
 * sent beside it stand for, for a scan that reads none of them (about half
 * of a record's bytes: the main thread, which takes every file, reads it in
 * two thirds of the time). The record kept has them all.
 * @param {import("./scanFile.mjs").WorkFile} f
 */
function lightFile(f) {
  const { symbols, issues, screens, ...rest } = f;
  // Typed as a whole file: the main thread reads the missing fields from the
  // texts sent beside it, never from the file.
  return /** @type {import("./scanFile.mjs").WorkFile} */ (f.x ? { ...rest, x: { ...f.x, symbols: undefined } } : rest);
}

/**
 * A read file's record as its serialised bytes; the others as they are.
 * @param {import("./scanFile.mjs").FileResult} r
 * @returns {WireResult}
 */
function toWire(r) {
  if (!r.key || !r.f) return r;
  const bytes = serialize(r.f);
  const own = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength
    ? bytes.buffer : bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  return { f: null, key: r.key, blob: /** @type {ArrayBuffer} */ (own) };
}
