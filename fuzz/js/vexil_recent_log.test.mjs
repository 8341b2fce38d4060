// @ts-check
// recent.mjs's reader of the git log, held to the commits the log was
// written from. A seed's lines are commits ("@" and a subject) and the
// names of their files; the driver writes the log as git does (a NUL, the
// head line, a blank line, each name on a line, quoted as git quotes it)
// and every row must give back the commit's hash, date, subject and first
// eight names, each as it is named (git's quoted form where the name holds
// a control character). And the reader takes real git's log of a
// repository whose names git quotes the same way.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { git } from "../../resources/node/vexil-engine/scripts/lib/common.mjs";
import { commitRows, LOG_ARGS } from "../../resources/node/vexil-engine/scripts/recent.mjs";
import { fuzz } from "./fuzz.mjs";

const C_ESCAPES = /** @type {Record<number, string>} */ ({ 7: "a", 8: "b", 9: "t", 10: "n", 11: "v", 12: "f", 13: "r", 34: '"', 92: "\\" });

/** A name as git writes it with core.quotePath on (its default). @param {string} name */
function quoted(name) {
  const bytes = Buffer.from(name, "utf8");
  if (!bytes.some((b) => b < 0x20 || b === 0x22 || b === 0x5c || b >= 0x7f)) return name;
  let out = '"';
  for (const b of bytes) {
    if (C_ESCAPES[b]) out += "\\" + C_ESCAPES[b];
    else if (b < 0x20 || b >= 0x7f) out += "\\" + b.toString(8).padStart(3, "0");
    else out += String.fromCharCode(b);
  }
  return out + '"';
}

/** How a row shows a name. @param {string} name */
const shown = (name) => (/[\u0000-\u001f\u007f]/.test(name) ? quoted(name) : name);

/** The expected row of a commit. @param {{ head: string, files: string[] }} c */
function row(c) {
  if (!c.files.length) return c.head;
  const more = c.files.length > 8 ? `, … +${c.files.length - 8} more` : "";
  return `${c.head}  [${c.files.slice(0, 8).map(shown).join(", ")}${more}]`;
}

/** @param {string} text */
function property(text) {
  /** @type {{ head: string, files: string[] }[]} */
  const commits = [];
  let n = 0;
  // What git can hold: no NUL anywhere, and a name is never empty or a
  // text that UTF-8 cannot hold.
  for (const line of text.replace(/\0/g, "").split("\n")) {
    if (line.startsWith("@") || commits.length === 0) {
      n += 1;
      const hash = (0x1000000 + n * 7919).toString(16);
      commits.push({ head: `${hash} 2026-12-${String(1 + (n % 28)).padStart(2, "0")} ${line.replace(/^@/, "").trim()}`, files: [] });
      if (line.startsWith("@")) continue;
    }
    // Lone surrogates as U+FFFD (String.prototype.toWellFormed).
    const name = line.replace(/\p{Surrogate}/gu, "\uFFFD");
    if (name !== "") commits[commits.length - 1].files.push(name);
  }
  const log = commits.map((c) => `\0${c.head}\n${c.files.length ? "\n" + c.files.map(quoted).join("\n") + "\n" : ""}`).join("");
  assert.deepEqual(commitRows(log), commits.map(row));
}

test("vexil_recent_log", () => fuzz("vexil_recent_log", property, 3000));

const root = mkdtempSync(join(tmpdir(), "vexil-fuzz-recent-"));
after(() => rmSync(root, { recursive: true, force: true }));

test("the rows of real git's log", () => {
  const run = (/** @type {string[]} */ args) =>
    execFileSync("git", ["-c", "user.name=T", "-c", "user.email=t@t", "-c", "commit.gpgsign=false", ...args], { cwd: root, encoding: "utf8" });
  run(["init", "-q", "."]);
  /** @type {{ head: string, files: string[] }[]} */
  const commits = [];
  const made = [
    ["Primeira versão", ["a b.txt", "é.txt", 'q"d.txt']],
    ["Nomes difíceis", ["tab\there.txt", "back\\slash.txt", "line\nfeed.txt", " lead.txt"]],
    ["Muitos arquivos", Array.from({ length: 11 }, (_, i) => `m${String(i).padStart(2, "0")}.txt`)],
  ];
  for (const [subject, files] of /** @type {[string, string[]][]} */ (made)) {
    for (const file of files) writeFileSync(join(root, file), subject + file);
    run(["add", "--", ...files]);
    run(["commit", "-q", "-m", subject]);
    const hash = run(["log", "-1", "--format=%h %ad", "--date=short"]).trim();
    commits.unshift({ head: `${hash} ${subject}`, files: [...files].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))) });
  }
  const log = git(LOG_ARGS("2000-01-01"), root);
  assert.ok(log !== null);
  assert.deepEqual(commitRows(log), commits.map(row));
});
