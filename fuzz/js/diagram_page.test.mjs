// @ts-check
// The diagram tool's description reader and page: a description it takes
// gives a page whose tags and attributes are those of the same description
// with every text put in place of a plain word (so no text of the
// description makes a tag or an attribute of its own), and whose texts and
// attribute values, read back, are the description's texts. A description
// it refuses is refused with an Error naming what is wrong.
import assert from "node:assert/strict";
import { test } from "node:test";

import { readDiagram, renderHtml } from "../../resources/node/diagram-engine/bin/archify.mjs";
import { fuzz } from "./fuzz.mjs";

/** @typedef {{ kind: "tag", name: string, attributes: [string, string][] } | { kind: "end", name: string } | { kind: "text", text: string }} Token */

/** @param {string} text */
const unescaped = (text) => text.replace(/&#(\d+);/g, (_, n) => String.fromCharCode(Number(n)));

/**
 * The page as a browser's tokenizer reads it: tags with their attributes
 * (double-quoted values), end tags, the text between them, and the style
 * sheet as one text.
 * @param {string} page @returns {Token[]}
 */
function tokens(page) {
  /** @type {Token[]} */
  const out = [];
  let i = 0;
  while (i < page.length) {
    const open = page.indexOf("<", i);
    if (open < 0 || open > i) {
      const end = open < 0 ? page.length : open;
      out.push({ kind: "text", text: unescaped(page.slice(i, end)) });
      i = end;
      continue;
    }
    if (page.startsWith("<!doctype html>", i)) {
      out.push({ kind: "tag", name: "!doctype", attributes: [] });
      i += "<!doctype html>".length;
      continue;
    }
    const close = /^<\/([a-zA-Z][a-zA-Z0-9-]*)>/.exec(page.slice(i, i + 64));
    if (close) {
      out.push({ kind: "end", name: close[1] });
      i += close[0].length;
      continue;
    }
    const name = /^<([a-zA-Z][a-zA-Z0-9-]*)/.exec(page.slice(i, i + 64));
    assert.ok(name, `no tag at ${JSON.stringify(page.slice(i, i + 40))}`);
    i += name[0].length;
    /** @type {[string, string][]} */
    const attributes = [];
    for (;;) {
      const attribute = /^\s+([a-zA-Z][a-zA-Z0-9:-]*)(?:="([^"]*)")?/.exec(page.slice(i));
      if (!attribute) break;
      attributes.push([attribute[1], unescaped(attribute[2] ?? "")]);
      i += attribute[0].length;
    }
    const end = /^\s*\/?>/.exec(page.slice(i));
    assert.ok(end, `a tag that does not end: ${JSON.stringify(page.slice(i - 20, i + 20))}`);
    i += end[0].length;
    out.push({ kind: "tag", name: name[1], attributes });
    if (name[1] === "style") {
      const stop = page.indexOf("</style>", i);
      out.push({ kind: "text", text: page.slice(i, stop) });
      i = stop;
    }
  }
  return out;
}

/**
 * The description with each text (trimmed, not empty) in place of a word
 * of its own, and the words' texts.
 * @param {any} raw
 */
function withWords(raw) {
  /** @type {Map<string, string>} */
  const words = new Map();
  /** @type {Map<string, string>} */
  const texts = new Map();
  /** @param {unknown} value */
  const word = (value) => {
    if (typeof value !== "string" || value.trim() === "") return value;
    const text = value.trim();
    if (!words.has(text)) {
      const w = `w${words.size}q`;
      words.set(text, w);
      texts.set(w, text);
    }
    return words.get(text);
  };
  const same = (/** @type {any} */ value, /** @type {string[]} */ keys) => {
    if (!value || typeof value !== "object") return value;
    const copy = { ...value };
    for (const key of keys) if (key in copy) copy[key] = word(copy[key]);
    return copy;
  };
  const plain = same(raw, ["title"]);
  plain.boxes = raw.boxes.map((/** @type {any} */ b) => same(b, ["id", "label", "note"]));
  if (Array.isArray(raw.arrows)) plain.arrows = raw.arrows.map((/** @type {any} */ a) => same(a, ["from", "to", "label"]));
  return { plain, texts };
}

/** @param {string} input */
function property(input) {
  let raw;
  try {
    raw = JSON.parse(input);
  } catch {
    return;
  }
  let diagram;
  try {
    diagram = readDiagram(raw);
  } catch (error) {
    assert.ok(error instanceof Error && error.message.length > 0);
    return;
  }
  const page = tokens(renderHtml(diagram));
  const { plain, texts } = withWords(raw);
  const words = tokens(renderHtml(readDiagram(plain)));
  assert.equal(page.length, words.length, "the page's tags and texts are the plain description's");
  const back = (/** @type {string} */ s) => s.replace(/w\d+q/g, (w) => texts.get(w) ?? w);
  page.forEach((token, i) => {
    const expected = words[i];
    assert.equal(token.kind, expected.kind);
    if (token.kind === "text" && expected.kind === "text") assert.equal(token.text, back(expected.text));
    if (token.kind === "tag" && expected.kind === "tag") {
      assert.equal(token.name, expected.name);
      assert.deepEqual(token.attributes, expected.attributes.map(([k, v]) => [k, back(v)]));
    }
    if (token.kind === "end" && expected.kind === "end") assert.equal(token.name, expected.name);
  });
}

test("diagram_page", () => fuzz("diagram_page", property, 3000));
