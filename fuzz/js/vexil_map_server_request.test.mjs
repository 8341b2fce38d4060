// @ts-check
// Fuzz driver of the map server's request rules: mutated paths, hosts,
// origins and tokens. Nothing under .cache or outside the map folder (links
// and encoded climbs included) is ever served, and no API request passes
// without the token.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { allowed, servedBytes } from "../../resources/node/vexil-engine/assets/serve.mjs";
import { corpus, mutate, random, RUNS } from "./vexil_mutate.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-fuzz-server-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const base = path.join(scratch, "p", ".tarvo", "orvix");
mkdirSync(path.join(base, ".cache"), { recursive: true });
mkdirSync(path.join(base, "assets"), { recursive: true });
mkdirSync(path.join(scratch, "p", ".tarvo", "orvix-neighbour"), { recursive: true });
writeFileSync(path.join(base, "index.html"), "<html>");
writeFileSync(path.join(base, "assets", "app.js"), "1");
writeFileSync(path.join(base, ".cache", "server.json"), "{}");
writeFileSync(path.join(scratch, "p", ".tarvo", "orvix-neighbour", "secret.txt"), "no");
symlinkSync(path.join(scratch, "p", ".tarvo", "orvix-neighbour"), path.join(base, "link-out"));
// What the map folder's own files hold: nothing else may ever come back.
const INSIDE = ["<html>", "1"];
const TOKEN = "0123456789abcdef0123456789abcdef";
const PORT = 4378;

/** The served-file property for one raw request path. @param {string} raw */
function checkPath(raw) {
  let url;
  try {
    url = new URL(raw.startsWith("/") ? raw : "/" + raw, "http://127.0.0.1");
  } catch {
    return;
  }
  const got = servedBytes(url.pathname, base);
  if (got === null || got === "bad") return;
  assert.ok(INSIDE.includes(got.toString("utf8")), raw + " → " + got.toString("utf8"));
}

/** The token property for one request. @param {string} raw @param {() => number} rnd */
function checkApi(raw, rnd) {
  let url;
  try {
    url = new URL(raw.replace(/TOKEN/g, TOKEN), "http://127.0.0.1");
  } catch {
    return;
  }
  const pick = (/** @type {any[]} */ xs) => xs[Math.floor(rnd() * xs.length)];
  /** @type {Record<string, string>} */
  const headers = { host: pick(["127.0.0.1:" + PORT, "localhost:" + PORT, "evil:" + PORT, "127.0.0.1:1", ""]) };
  const tok = pick([TOKEN, TOKEN.slice(1), "", TOKEN + "0", undefined]);
  if (tok !== undefined) headers["x-vexil-token"] = tok;
  const origin = pick([undefined, "http://" + headers.host, "http://evil", "null"]);
  if (origin !== undefined) headers.origin = origin;
  const req = /** @type {any} */ ({ headers, method: pick(["GET", "POST", "DELETE"]) });
  const verdict = allowed(req, url, PORT, TOKEN);
  if (verdict === "ok" && url.pathname.startsWith("/api/")) {
    const viaQuery = url.pathname === "/api/events" && url.searchParams.get("token") === TOKEN;
    assert.ok(headers["x-vexil-token"] === TOKEN || viaQuery, raw + " " + JSON.stringify(headers));
    assert.ok(origin === undefined || origin === "http://" + headers.host);
  }
  if (verdict !== "host") assert.ok(headers.host === "127.0.0.1:" + PORT || headers.host === "localhost:" + PORT);
}

test("seeds and mutations: no file outside the map folder or under .cache, no API call without the token", () => {
  for (const seed of corpus("vexil_map_server_request")) {
    const rnd = random(seed.name.length * 7919);
    const text = seed.text.trim();
    checkPath(text);
    checkApi(text, rnd);
    let t = text;
    for (let i = 0; i < RUNS; i++) {
      t = rnd() < 0.3 ? text : mutate(t, rnd).split("\n")[0];
      checkPath(t);
      checkPath(encodeURI(t));
      checkApi(t, rnd);
    }
  }
});
