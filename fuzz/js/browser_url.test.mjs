// @ts-check
// Addresses for the internal browser: an accepted one is an http(s) URL
// without credentials and never a local name the panel cannot open; it
// normalises to itself; a refusal is one of the tool's texts or the URL
// parser's own.
import assert from "node:assert/strict";
import { test } from "node:test";

import { MAX_URL_CHARS, normalizeInternalBrowserUrl } from "../../resources/node/extensions/goalBrowser.mjs";
import { fuzz } from "./fuzz.mjs";

const MESSAGES = new Set([
  "Informe uma URL HTTP/HTTPS explícita, com até 2048 caracteres.",
  "O browser aceita URLs HTTP/HTTPS sem credenciais.",
  "Invalid URL",
]);

/** @param {string} input */
function property(input) {
  let url;
  try {
    url = normalizeInternalBrowserUrl(input);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    assert.ok(MESSAGES.has(message), `unexpected message: ${message}`);
    return;
  }
  const parsed = new URL(url);
  assert.ok(parsed.protocol === "http:" || parsed.protocol === "https:");
  assert.equal(parsed.username + parsed.password, "");
  assert.ok(!["localhost", "0.0.0.0", "[::]"].includes(parsed.hostname), parsed.hostname);
  assert.ok(input.trim().length <= MAX_URL_CHARS);
  if (url.length <= MAX_URL_CHARS) assert.equal(normalizeInternalBrowserUrl(url), url);
}

test("browser_url", () => fuzz("browser_url", property, 5000));
