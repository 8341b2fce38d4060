// @ts-check
// node --test suite: the extension's reader of installed pipeline programs
// over the table of program folders that the app's listing is run against
// too (tests/pipelines/program_folders.json): a program runs from the agent
// exactly where the Pipelines tab lists it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { loadProgram } from "./goalPrograms.mjs";

const TABLE = JSON.parse(readFileSync(new URL("../../../tests/pipelines/program_folders.json", import.meta.url), "utf8"));
const NOT_FOUND = 'programa "flow" não encontrado. Importe-o primeiro pela aba Pipelines.';

const root = mkdtempSync(join(tmpdir(), "tarvo-program-folders-"));
after(() => rmSync(root, { recursive: true, force: true }));

/**
 * Lays out one of the program's files as the case says.
 * @param {string} folder @param {string} name @param {unknown} doc @param {string} how
 */
function place(folder, name, doc, how) {
  const file = join(folder, name);
  const sound = JSON.stringify(doc);
  switch (how) {
    case "missing":
      return;
    case "folder":
      return void mkdirSync(file);
    case "fifo":
      return void execFileSync("mkfifo", [file]);
    case "not json":
      return writeFileSync(file, "{nope");
    case "cut":
      return writeFileSync(file, sound.slice(0, sound.length / 2));
    case "not an object":
      return writeFileSync(file, "[]");
    case "empty object":
      return writeFileSync(file, "{}");
    case "too large":
      return writeFileSync(file, " ".repeat(3 * 1024 * 1024) + sound);
    case "wide":
      return writeFileSync(file, JSON.stringify({ .../** @type {object} */ (doc), notes: "€".repeat(200000) }));
    case "not utf-8":
      return writeFileSync(file, Buffer.from('{"sourcePath":"\xff"}', "latin1"));
    case "stray byte": {
      const at = Buffer.byteLength(sound.slice(0, sound.indexOf("Fluxo") + 3));
      return writeFileSync(file, Buffer.concat([Buffer.from(sound).subarray(0, at), Buffer.from([0xff]), Buffer.from(sound).subarray(at)]));
    }
    case "byte order mark":
      return writeFileSync(file, "\ufeff" + sound);
    case "link":
      writeFileSync(join(folder, "target-" + name), sound);
      return symlinkSync("target-" + name, file);
    case "dangling link":
      return symlinkSync("gone.json", file);
    default:
      assert.equal(how, "sound", "a layout the table does not know");
      writeFileSync(file, sound);
  }
}

// A damaged copy is refused with the reason it cannot run, never taken for
// a missing one.
const DAMAGED = /^(?:não foi possível ler o (?:programa|manifesto): |programa importado está inválido \()/;

// One test a case, so that every case the readers disagree on is named.
TABLE.cases.forEach((/** @type {any} */ c, /** @type {number} */ index) => {
  test(`the shared table: ${c.name}`, () => {
    const project = join(root, String(index), "project");
    const agentDir = join(root, String(index), "agent");
    const scope = c.scope === "user" ? join(agentDir, "pipelines") : join(project, ".vund", "pipelines");
    const flow = c.folderLink ? join(root, String(index), "elsewhere", "flow") : join(scope, "flow");
    mkdirSync(flow, { recursive: true });
    mkdirSync(scope, { recursive: true });
    mkdirSync(agentDir, { recursive: true });
    if (c.folderLink) symlinkSync(flow, join(scope, "flow"));
    place(flow, "program.json", TABLE.program, c.program ?? "sound");
    place(flow, "manifest.json", TABLE.manifest, c.manifest ?? "sound");
    if (c.userCopy) {
      const user = join(agentDir, "pipelines", "flow");
      mkdirSync(user, { recursive: true });
      place(user, "program.json", { ...TABLE.program, name: TABLE.userName }, "sound");
      place(user, "manifest.json", TABLE.manifest, "sound");
    }
    if (c.expect === "program") {
      assert.equal(loadProgram("flow", project, agentDir).name, TABLE.program.name, c.name);
    } else if (c.expect === "damaged") {
      assert.throws(() => loadProgram("flow", project, agentDir), { message: c.reason ?? DAMAGED }, c.name);
    } else if (c.userCopy) {
      assert.equal(loadProgram("flow", project, agentDir).name, TABLE.userName, c.name);
    } else {
      assert.throws(() => loadProgram("flow", project, agentDir), { message: NOT_FOUND }, c.name);
    }
  });
});
