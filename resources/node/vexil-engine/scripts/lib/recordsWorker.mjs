// @ts-check
// A thread that writes a file of kept records (see saveRecords), so that the
// scan goes on with its map meanwhile: their paths and keys, and where each
// one's bytes lie in the buffers sent. It answers whether they were written.
import { parentPort } from "node:worker_threads";

import { saveRecords } from "./scanCache.mjs";

parentPort?.once("message", (/** @type {{ file: string, engine: string, index: [string, string, number, number, number][], buffers: ArrayBuffer[] }} */ msg) => {
  let saved = false;
  try {
    /** @type {[string, string, Uint8Array][]} */
    const entries = msg.index.map(([p, key, k, offset, length]) => [p, key, new Uint8Array(msg.buffers[k], offset, length)]);
    saved = saveRecords(msg.file, msg.engine, entries);
  } finally {
    parentPort?.postMessage(saved);
  }
});
