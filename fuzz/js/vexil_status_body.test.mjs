// @ts-check
// The map server's status query over HTTP, on any answer body in any pieces
// (sized or chunked) from a peer on 127.0.0.1: a 200 answer of at most the
// bound in bytes gives exactly its whole body read as JSON (nothing when it
// is not JSON), and any other status or a longer body gives nothing,
// wherever the pieces fall.
import assert from "node:assert/strict";
import http from "node:http";
import { test } from "node:test";

import { getJson } from "../../resources/node/vexil-engine/assets/serve.mjs";
import { boundNear, fuzzBytes, pieces } from "./fuzz.mjs";

/** The answer a whole body read at once gives. @param {Buffer} bytes @param {number} status @param {number} limit */
function expected(bytes, status, limit) {
  if (status !== 200 || bytes.length > limit) return null;
  try {
    return JSON.parse(bytes.toString("utf8"));
  } catch {
    return null;
  }
}

test("vexil_status_body", async () => {
  /** What the peer sends next. */
  let plan = { status: 200, sized: false, pieces: /** @type {Buffer[]} */ ([]), waits: /** @type {boolean[]} */ ([]), length: 0 };
  const server = http.createServer(async (req, res) => {
    const { status, sized, pieces: parts, waits, length } = plan;
    req.resume();
    res.on("error", () => {});
    res.writeHead(status, sized ? { "content-length": length } : {});
    for (const [i, part] of parts.entries()) {
      if (res.destroyed) return;
      // The last piece at times with the end of the answer, in one write.
      if (i === parts.length - 1 && !waits[i]) return res.end(part);
      res.write(part);
      // Now and then a turn of the loop, so that pieces come as reads of their own.
      if (waits[i]) await new Promise((resolve) => setImmediate(resolve));
    }
    res.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(undefined)));
  const address = server.address();
  const port = address && typeof address === "object" ? address.port : 0;
  try {
    await fuzzBytes("vexil_status_body", async (bytes, g) => {
      const limit = boundNear(g, bytes.length);
      const status = g.pick([200, 200, 200, 404, 500]);
      const parts = pieces(g, bytes, g.pick([1, 4, 24, 300]));
      plan = { status, sized: g.below(2) === 1, pieces: parts, waits: parts.map(() => g.below(3) > 0), length: bytes.length };
      // A deadline no run here reaches: the answer alone decides.
      const got = await getJson(port, "/api/status", "t", 60_000, limit);
      assert.deepEqual(got, expected(bytes, status, limit), `status ${status}, bound ${limit}, ${bytes.length} bytes`);
    }, 1000);
  } finally {
    server.closeAllConnections();
    server.close();
  }
});
