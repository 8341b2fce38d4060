// The bridge's page script (src/shell/page/bridge.js) in a plain context
// standing in for a page: what it defines, how it wraps calls and answers,
// how it dispatches events, which link clicks it hands over, and which drops
// it keeps from the web view.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

// Values made in the page's context have that context's prototypes.
const plain = (value) => JSON.parse(JSON.stringify(value));

// One event as the window sends it: a batch of one.
const dispatch = (window, event, payload, listeners) => window.__TARVO_IPC__.dispatchAll(JSON.stringify([[event, payload, listeners]]));

const source = readFileSync(new URL("../../../src/shell/page/bridge.js", import.meta.url), "utf8");

function page({ protocol = "tarvo:", answers = [], handler = true, replies = null } = {}) {
  // The messages as the window reads them (each is posted as its JSON text).
  const posted = [];
  const sent = [];
  const clickListeners = [];
  const listeners = {};
  const fetched = [];
  const window = {
    addEventListener(type, listener) {
      if (type === "click") clickListeners.push(listener);
      (listeners[type] ??= []).push(listener);
    },
  };
  // The app scheme's large replies: path -> the answer's text (or a failure).
  if (replies) {
    window.fetch = (url) => {
      fetched.push(url);
      if (!(url in replies)) return Promise.resolve({ ok: false, json: () => Promise.reject(new Error("no body")) });
      const body = replies[url];
      if (body instanceof Error) return Promise.reject(body);
      return Promise.resolve({ ok: true, json: () => Promise.resolve(JSON.parse(body)) });
    };
  }
  if (handler) {
    window.webkit = {
      messageHandlers: {
        tarvo: {
          postMessage(message) {
            sent.push(message);
            posted.push(typeof message === "string" ? JSON.parse(message) : message);
            const answer = answers.shift() ?? { ok: true, value: null };
            return Promise.resolve(JSON.stringify(answer));
          },
        },
      },
    };
  }
  const context = { window, location: { protocol }, console, URL, Promise, JSON, Map, Object, String };
  vm.createContext(context);
  vm.runInContext(source.replace("@TOKEN@", JSON.stringify("secret-token")), context);
  return { window, posted, sent, clickListeners, listeners, fetched };
}

test("defines the bridge only on our own pages with the message handler", () => {
  assert.ok(page().window.__TARVO__);
  assert.equal(page({ protocol: "https:" }).window.__TARVO__, undefined);
  assert.equal(page({ handler: false }).window.__TARVO__, undefined);
});

test("invoke posts the token, name and arguments and unwraps the answer", async () => {
  const { window, posted, sent } = page({ answers: [{ ok: true, value: { a: 1 } }, { ok: false, error: "Projeto não encontrado." }] });
  assert.deepEqual(plain(await window.__TARVO__.invoke("list_catalog", { request: {} })), { a: 1 });
  assert.equal(typeof sent[0], "string");
  assert.deepEqual(plain(posted[0]), { token: "secret-token", cmd: "list_catalog", args: { request: {} } });
  await assert.rejects(window.__TARVO__.invoke("rename_project"), (error) => error === "Projeto não encontrado.");
  assert.deepEqual(plain(posted[1].args), {});
});

// Arguments with no JSON text fail the call's promise, and nothing is posted.
test("arguments that cannot be made JSON text reject the call, never throw", async () => {
  const { window, sent } = page();
  const cycle = {};
  cycle.self = cycle;
  let deep = 0;
  for (let i = 0; i < 100000; ++i) deep = [deep];
  for (const args of [cycle, { n: 1n }, { deep }]) {
    let call;
    assert.doesNotThrow(() => (call = window.__TARVO__.invoke("save_session", args)));
    await assert.rejects(call, (error) => typeof error === "string" && error.length > 0);
  }
  assert.equal(sent.length, 0);
});

// A page's own hook on objects' JSON (toJSON) sees the arguments only.
test("the token never passes through a page's toJSON hook", async () => {
  const { window, sent } = page();
  const seen = [];
  const args = { request: { name: "x" }, toJSON() { seen.push(this); return { request: { name: "y" } }; } };
  await window.__TARVO__.invoke("rename_project", args);
  assert.equal(seen.length, 1);
  assert.equal(seen[0], args);
  assert.deepEqual(JSON.parse(sent[0]), { token: "secret-token", cmd: "rename_project", args: { request: { name: "y" } } });
});

test("a large answer is fetched as bytes by its one-time token", async () => {
  const { window, fetched } = page({
    answers: [{ reply: "t-1" }, { reply: "t-2" }, { reply: "t/3" }, { reply: "t-4" }],
    replies: {
      "/.reply/t-1": JSON.stringify({ ok: true, value: { projects: ["ação"] } }),
      "/.reply/t-2": JSON.stringify({ ok: false, error: "Falhou." }),
      "/.reply/t-4": new Error("network"),
    },
  });
  assert.deepEqual(plain(await window.__TARVO__.invoke("list_catalog", {})), { projects: ["ação"] });
  await assert.rejects(window.__TARVO__.invoke("list_catalog", {}), (error) => error === "Falhou.");
  // An unknown token (and the token is a path segment of its own).
  await assert.rejects(window.__TARVO__.invoke("list_catalog", {}), (error) => error === "A resposta do aplicativo não pôde ser lida.");
  await assert.rejects(window.__TARVO__.invoke("list_catalog", {}), (error) => error === "A resposta do aplicativo não pôde ser lida.");
  assert.deepEqual(fetched, ["/.reply/t-1", "/.reply/t-2", "/.reply/t%2F3", "/.reply/t-4"]);
});

test("listen registers a handler that dispatch calls, and unlisten forgets it", async () => {
  const { window, posted } = page({ answers: [{ ok: true, value: 7 }] });
  const seen = [];
  const unlisten = await window.__TARVO__.listen("vund://frame", (event) => seen.push(event));
  assert.equal(posted[0].cmd, "plugin:event|listen");
  const handlerId = posted[0].args.handler;
  dispatch(window, "vund://frame", { type: "ready" }, [[7, handlerId], [8, 999]]);
  assert.deepEqual(plain(seen), [{ event: "vund://frame", id: 7, payload: { type: "ready" } }]);
  await unlisten();
  assert.deepEqual(plain(posted[1].args), { event: "vund://frame", eventId: 7 });
  dispatch(window, "vund://frame", {}, [[7, handlerId]]);
  assert.equal(seen.length, 1);
});

test("dispatchAll hands each event of the window's batch to its listeners, in order", async () => {
  const { window, posted } = page({ answers: [{ ok: true, value: 1 }, { ok: true, value: 2 }] });
  const seen = [];
  await window.__TARVO__.listen("a", (event) => seen.push(["a", event.id, event.payload]));
  await window.__TARVO__.listen("b", (event) => seen.push(["b", event.id, event.payload]));
  const [a, b] = [posted[0].args.handler, posted[1].args.handler];
  const cases = [
    { batch: [], want: [] },
    { batch: [["a", { n: 1 }, [[1, a]]]], want: [["a", 1, { n: 1 }]] },
    {
      batch: [["b", "x\u2028\"]}", [[2, b]]], ["a", null, [[1, a], [9, 999]]], ["b", [1, 2], [[2, b]]]],
      want: [["b", 2, "x\u2028\"]}"], ["a", 1, null], ["b", 2, [1, 2]]],
    },
  ];
  for (const { batch, want } of cases) {
    seen.length = 0;
    window.__TARVO_IPC__.dispatchAll(JSON.stringify(batch));
    assert.deepEqual(plain(seen), want);
  }
});

test("a throwing listener does not stop the others", async () => {
  const { window, posted } = page({ answers: [{ ok: true, value: 1 }, { ok: true, value: 2 }] });
  const seen = [];
  const errors = console.error;
  console.error = () => {};
  try {
    await window.__TARVO__.listen("e", () => {
      throw new Error("boom");
    });
    await window.__TARVO__.listen("e", (event) => seen.push(event.id));
    dispatch(window, "e", null, [[1, posted[0].args.handler], [2, posted[1].args.handler]]);
  } finally {
    console.error = errors;
  }
  assert.deepEqual(seen, [2]);
});

test("link clicks meant for a new window go to the opener, others stay", () => {
  const cases = [
    { href: "https://example.org/a", target: "_blank", handed: true },
    { href: "http://example.org/", ctrlKey: true, handed: true },
    { href: "mailto:a@b.c", shiftKey: true, handed: true },
    { href: "https://example.org/", handed: false },
    { href: "tarvo://localhost/x", target: "_blank", handed: false },
    { href: "https://example.org/", target: "_blank", button: 1, handed: false },
    { href: "https://example.org/", target: "_blank", altKey: true, handed: false },
  ];
  for (const c of cases) {
    const { posted, clickListeners } = page();
    let prevented = false;
    const link = { href: c.href, target: c.target ?? "" };
    clickListeners[0]({
      defaultPrevented: false,
      button: c.button ?? 0,
      metaKey: false,
      altKey: c.altKey ?? false,
      ctrlKey: c.ctrlKey ?? false,
      shiftKey: c.shiftKey ?? false,
      target: { closest: () => link },
      preventDefault() {
        prevented = true;
      },
    });
    assert.equal(prevented, c.handed, c.href);
    assert.equal(posted.length, c.handed ? 1 : 0, c.href);
    if (c.handed) assert.deepEqual(plain(posted[0]), { token: "secret-token", cmd: "plugin:opener|open_url", args: { url: new URL(c.href).href } });
  }
});

// A drop the page takes nowhere is the web view's to act on, and it loads a
// dropped link or file in the page's place: the page keeps it, on the drag's
// way over the page (which makes the drop the page's) and at the drop.
test("drops outside fields never reach the web view, those on fields and those the page took stay", () => {
  const field = { tagName: "TEXTAREA" };
  const cases = [
    { what: "on the page", closest: null, prevented: false, kept: true },
    { what: "on a field", closest: field, prevented: false, kept: false },
    { what: "already taken by the page", closest: null, prevented: true, kept: false },
  ];
  for (const type of ["dragover", "drop"]) {
    for (const c of cases) {
      const { listeners } = page();
      let kept = false;
      const asked = [];
      for (const listener of listeners[type] ?? []) {
        listener({
          defaultPrevented: c.prevented,
          target: {
            closest(selector) {
              asked.push(selector);
              return c.closest;
            },
          },
          preventDefault() {
            kept = true;
          },
        });
      }
      assert.equal(kept, c.kept, `${type} ${c.what}`);
      if (!c.prevented) assert.deepEqual(asked, ["input, textarea, [contenteditable]"], `${type} ${c.what}`);
    }
  }
});
