// node --test suite: the extension's policy file reader over the table of
// policy files that the app's reader is run against too
// (tests/permissions/policy_files.json): both take every file for the same
// policy.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { CAPABILITIES } from "./permissionPolicy.mjs";
import { readPolicyFile } from "./vund-studio-permissions-extension.mjs";

const TABLE = JSON.parse(readFileSync(new URL("../../../tests/permissions/policy_files.json", import.meta.url), "utf8"));

/** A text of the table: a string, or parts that are strings or [string, times]. */
const textOf = (text) =>
  typeof text === "string" ? text : text.map((part) => (typeof part === "string" ? part : part[0].repeat(part[1]))).join("");

function bytesOf(c) {
  if ("json" in c) return Buffer.from(JSON.stringify(c.json));
  if ("text" in c) return Buffer.from(textOf(c.text));
  return Buffer.from(c.hex, "hex");
}

function expected(expect) {
  const defaults = Object.fromEntries(CAPABILITIES.map((c) => [c, expect === "livre" ? "allow" : "ask"]));
  if (typeof expect === "string") return { damaged: expect === "damaged", defaults, rules: [], roles: {} };
  return {
    damaged: false,
    defaults: { ...defaults, ...expect.defaults },
    rules: (expect.rules ?? []).map(([capability, match, decision]) => [capability, textOf(match), decision]),
    roles: expect.roles ?? {},
  };
}

function seen({ policy, damaged }) {
  return { damaged, defaults: policy.defaults, rules: policy.rules.map((r) => [r.capability, r.match, r.decision]), roles: policy.roles };
}

const root = mkdtempSync(join(tmpdir(), "tarvo-policy-files-"));
after(() => rmSync(root, { recursive: true, force: true }));

/** Lays the case out under a data folder of its own; answers the policy file's path. */
function place(c, index) {
  const data = join(root, String(index));
  const folder = join(data, "permissions");
  const file = join(folder, "project.json");
  mkdirSync(data);
  switch (c.place ?? "file") {
    case "no folder":
      return file;
    case "file for the folder":
      writeFileSync(folder, "{}");
      return file;
    case "dangling folder link":
      symlinkSync(join(data, "gone"), folder);
      return file;
    case "linked folder":
      mkdirSync(join(data, "elsewhere"));
      symlinkSync(join(data, "elsewhere"), folder);
      writeFileSync(file, bytesOf(c));
      return file;
  }
  mkdirSync(folder);
  switch (c.place ?? "file") {
    case "nothing":
      break;
    case "folder":
      mkdirSync(file);
      break;
    case "fifo":
      execFileSync("mkfifo", [file]);
      break;
    case "link":
      writeFileSync(join(folder, "target.json"), bytesOf(c));
      symlinkSync(join(folder, "target.json"), file);
      break;
    case "dangling link":
      symlinkSync(join(folder, "gone.json"), file);
      break;
    case "link to /dev/zero":
      symlinkSync("/dev/zero", file);
      break;
    case "file":
      writeFileSync(file, bytesOf(c));
      break;
    default:
      assert.fail(`a place the table does not know: ${c.place}`);
  }
  return file;
}

TABLE.cases.forEach((c, index) => {
  test(c.name, () => {
    assert.deepEqual(seen(readPolicyFile(place(c, index))), expected(c.expect));
  });
});
