// @ts-check
// The browser host on any request (input: method, path, Authorization with
// TOKEN standing for the host's token, Origin, then the body, one per line):
// an action runs only for a POST to /action carrying exactly the token and
// no Origin; a refusal is 403 or 404 with an empty body, a failed action
// 400 with {error}.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";

import { startHost } from "../../resources/node/browser/browserHost.mjs";
import { fuzz } from "./fuzz.mjs";

test("browser_host_requests", async () => {
  let actions = 0;
  const browser = {
    /** @param {unknown} action */
    async action(action) {
      actions += 1;
      if (action !== "snapshot") throw new Error("Ação de browser desconhecida.");
      return { running: true };
    },
    async close() {},
  };
  const dir = mkdtempSync(path.join(tmpdir(), "fuzz-browser-host-"));
  const host = await startHost({ runtime: path.join(dir, "runtime.json"), parent: process.pid, browser, exit: () => {} });

  /** @param {string} input */
  async function property(input) {
    const [method = "", target = "", authorization = "", origin = "", ...rest] = input.split("\n");
    // A header value travels without its leading and trailing blanks.
    const auth = authorization.replaceAll("TOKEN", host.token).replace(/^[\t\n\r ]+|[\t\n\r ]+$/g, "");
    /** @type {Record<string, string>} */
    const headers = {};
    if (auth !== "") headers.authorization = auth;
    if (origin !== "") headers.origin = origin;
    const body = rest.join("\n");
    const url = new URL(host.url);
    const before = actions;
    let response;
    try {
      const address = new URL(target, url.origin);
      if (address.origin !== url.origin) return;
      response = await fetch(address, { method, headers, body: ["GET", "HEAD"].includes(method.toUpperCase()) ? undefined : body });
    } catch {
      return;  // not a request fetch can send
    }
    const text = await response.text();
    const ran = actions > before;
    // fetch upper-cases the standard methods only.
    const standard = ["DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"].includes(method.toUpperCase());
    const sent = standard ? method.toUpperCase() : method;
    const presented = auth.startsWith("Bearer ") ? auth.slice(7) : auth;
    const allowed = origin === "" && presented === host.token;
    const reached = new URL(response.url);
    const routed = reached.pathname === "/action" && reached.search === "";
    if (ran) assert.ok(allowed && sent === "POST" && routed, "an action ran");
    if (response.status === 400 && text === "") {
      assert.ok(!ran);  // refused by the HTTP parser before the host saw it
      return;
    }
    if (!allowed) {
      assert.equal(response.status, 403);
      assert.equal(text, "");
      return;
    }
    if (sent !== "POST" || !routed) {
      assert.equal(response.status, 404);
      assert.equal(text, "");
      return;
    }
    assert.ok([200, 400].includes(response.status), String(response.status));
    if (response.status === 400) assert.deepEqual(Object.keys(JSON.parse(text)), ["error"]);
    else assert.ok(ran);
  }
  try {
    const count = actions;
    await fuzz("browser_host_requests", property, 600);
    assert.ok(actions > count);
  } finally {
    await host.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
