// @ts-check
// The browser's protocol pipe: NUL-ended messages however the reads split
// them, a bound on an unfinished one, and a browser object routing page calls
// to the page's session over it.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { PassThrough } from "node:stream";
import { test } from "node:test";

import { MessagePipe } from "../../../resources/node/browser/devtoolsPipe.mjs";
import { ManagedBrowser, MESSAGES } from "../../../resources/node/browser/managedBrowser.mjs";
import { ended, waitUntil } from "../../fixtures/waits.mjs";

/** A pipe over in-memory streams; what it read and whether it closed. @param {number} [maxBytes] */
function memoryPipe(maxBytes) {
  const toBrowser = new PassThrough();
  const fromBrowser = new PassThrough();
  /** @type {string[]} */
  const read = [];
  let closes = 0;
  const pipe = new MessagePipe(toBrowser, fromBrowser, {
    onMessage: (text) => read.push(text),
    onClose: () => (closes += 1),
    maxBytes,
  });
  return { pipe, toBrowser, read, closes: () => closes, feed: (/** @type {Buffer} */ bytes) => pipe.receive(bytes) };
}

test("messages come out whole however the reads split them", () => {
  const texts = ['{"id":1}', '{"text":"olá, 日本 🙂"}', "", '{"id":3}'];
  const bytes = Buffer.from(texts.map((text) => `${text}\0`).join(""), "utf8");
  for (let step = 1; step <= bytes.length; step++) {
    const { read, feed } = memoryPipe();
    for (let at = 0; at < bytes.length; at += step) feed(bytes.subarray(at, at + step));
    assert.deepEqual(read, texts, `reads of ${step} bytes`);
  }
});

test("writes end each message with a NUL; an unfinished message past the bound closes the pipe once", () => {
  const { pipe, toBrowser, read, closes, feed } = memoryPipe(8);
  assert.equal(pipe.write('{"id":1}'), true);
  assert.equal(toBrowser.read().toString(), '{"id":1}\0');
  feed(Buffer.from("12345678\0" + "123"));
  assert.deepEqual(read, ["12345678"]);
  feed(Buffer.from("456789"));
  assert.equal(pipe.open, false);
  assert.equal(closes(), 1);
  assert.equal(pipe.write("{}"), false);
  pipe.close();
  assert.equal(closes(), 1);
});

/** A browser object on a pipe whose far end the test answers. */
function connected() {
  const browser = new ManagedBrowser("/nonexistent-profile");
  const { pipe, toBrowser } = memoryPipe();
  pipe.handlers.onMessage = (text) => browser.receive(text);
  pipe.handlers.onClose = () => browser.dropped(pipe);
  browser.pipe = pipe;
  /** @type {any[]} */
  const sent = [];
  toBrowser.on("data", (chunk) => {
    for (const text of chunk.toString().split("\0").filter(Boolean)) sent.push(JSON.parse(text));
  });
  /** @param {object} message */
  const reply = (message) => browser.receive(JSON.stringify(message));
  return { browser, pipe, sent, reply };
}

test("page calls go to the page's session; its detachment fails them and the next start attaches again", async () => {
  const { browser, sent, reply } = connected();
  browser.session = "S1";
  const call = browser.send("Runtime.evaluate", { expression: "1" });
  const browserCall = browser.call("Browser.getVersion", {}, null);
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(sent[0], { id: 1, method: "Runtime.evaluate", params: { expression: "1" }, sessionId: "S1" });
  assert.deepEqual(sent[1], { id: 2, method: "Browser.getVersion", params: {} });
  reply({ method: "Target.detachedFromTarget", params: { sessionId: "S1" } });
  await assert.rejects(call, { message: MESSAGES.closed });
  assert.equal(browser.session, null);
  reply({ id: 2, result: { product: "x" } });
  assert.deepEqual(await browserCall, { product: "x" });

  // The browser lives on: the next start opens a session on its page again.
  sent.length = 0;
  const started = browser.start();
  const answers = [
    { targetInfos: [{ type: "browser_ui", targetId: "U" }, { type: "page", targetId: "P" }] },
    { sessionId: "S2" },
    {},
    {},
  ];
  for (const answer of answers) {
    await new Promise((resolve) => setImmediate(resolve));
    reply({ id: sent[sent.length - 1].id, result: answer });
  }
  await started;
  assert.deepEqual(
    sent.map((message) => [message.method, message.sessionId ?? null]),
    [
      ["Target.getTargets", null],
      ["Target.attachToTarget", null],
      ["Page.enable", "S2"],
      ["Emulation.setDeviceMetricsOverride", "S2"],
    ],
  );
  assert.deepEqual(sent[1].params, { targetId: "P", flatten: true });
});

test("a closed pipe fails every waiting call and forgets the session", async () => {
  const { browser, pipe } = connected();
  browser.session = "S1";
  const waiting = [browser.send("Page.reload"), browser.call("Browser.getVersion", {}, null)];
  pipe.close();
  for (const call of waiting) await assert.rejects(call, { message: MESSAGES.closed });
  assert.equal(browser.pipe, null);
  assert.equal(browser.session, null);
  await assert.rejects(browser.send("Page.reload"), { message: MESSAGES.closed });
});

test("a message past the bound ends the browser with its whole group, and the calls waiting fail", async () => {
  const browser = new ManagedBrowser("/nonexistent-profile");
  const { pipe, feed } = memoryPipe(8);
  pipe.handlers.onMessage = (text) => browser.receive(text);
  pipe.handlers.onClose = () => browser.dropped(pipe);
  browser.pipe = pipe;
  // A stand-in browser in a group of its own, with a helper it started.
  const child = spawn("sh", ["-c", "sleep 600 & echo $!; exec sleep 600"], { detached: true, stdio: ["ignore", "pipe", "ignore"] });
  browser.child = child;
  try {
    const [line] = await once(/** @type {import("node:stream").Readable} */ (child.stdout).setEncoding("utf8"), "data");
    const helper = Number(String(line).trim());
    const waiting = browser.call("Browser.getVersion", {}, null);
    feed(Buffer.from("123456789"));
    await assert.rejects(waiting, { message: MESSAGES.closed });
    await waitUntil(() => child.exitCode !== null || child.signalCode !== null, "the browser's end", 5_000);
    await waitUntil(() => ended(helper), "the end of what the browser started", 5_000);
  } finally {
    try {
      if (child.pid) process.kill(-child.pid, "SIGKILL");
    } catch {
      // Already gone.
    }
  }
});
