// @ts-check
// Fuzz driver of the CLAUDE.local.md note: whatever the file holds (stray
// markers, several blocks, CRLF, the opt-out), writing the note never
// throws, leaves exactly one block, keeps the text around it, adds no line
// ending of another kind, and a second write changes nothing.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { END, findBlock, OFF, START, writeClaudeMd } from "../../resources/node/vexil-engine/scripts/lib/claudemd.mjs";
import { corpus, mutate, random, RUNS } from "./vexil_mutate.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-fuzz-claudemd-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const MARKS = [START, END, OFF, "\r\n", "\n", "<!-- orvix:", "-->"];

/** Complete blocks in a text. */
function blocks(/** @type {string} */ text) {
  let n = 0;
  for (let rest = text, at = findBlock(rest); at; rest = rest.slice(at.end), at = findBlock(rest)) n++;
  return n;
}

test("any CLAUDE.local.md gets exactly one note, idempotently", () => {
  const rnd = random(99);
  const seeds = corpus("vexil_claudemd_block");
  let k = 0;
  for (let i = 0; i < RUNS * 4; i++) {
    let text = seeds[i % seeds.length].text;
    for (let m = Math.floor(rnd() * 4); m > 0; m--) {
      text = rnd() < 0.5 ? mutate(text, rnd) : text.slice(0, Math.floor(rnd() * text.length)) + MARKS[Math.floor(rnd() * MARKS.length)] + text.slice(Math.floor(rnd() * text.length));
    }
    const root = path.join(scratch, "r" + k++);
    mkdirSync(root);
    writeFileSync(path.join(root, "CLAUDE.local.md"), text);
    const result = writeClaudeMd(root, path.join(root, ".tarvo", "orvix"), { add: rnd() < 0.7 });
    const after1 = readFileSync(path.join(root, "CLAUDE.local.md"), "utf8");
    if (text.includes(OFF)) {
      assert.equal(after1, text);
      assert.match(result, /^(skipped \(opted out\)|not added)/);
      continue;
    }
    if (result.startsWith("not added")) {
      assert.equal(after1, text);
      continue;
    }
    assert.equal(blocks(after1), 1, JSON.stringify(text));
    const at = findBlock(after1);
    assert.ok(at && text.startsWith(after1.slice(0, at.start).replace(/[\r\n]+$/, "")), "the text before the note is kept");
    if (!text.includes("\r\n")) assert.equal(after1.includes("\r\n") && !text.includes("\r"), false);
    if (text.includes("\r\n")) assert.equal(/(?<!\r)\n/.test(after1.slice(at.start, at.end)), false, "the note takes the file's line endings");
    const again = writeClaudeMd(root, path.join(root, ".tarvo", "orvix"), {});
    assert.ok(again.startsWith("up to date"), again + " " + JSON.stringify(after1));
    assert.equal(readFileSync(path.join(root, "CLAUDE.local.md"), "utf8"), after1);
  }
});
