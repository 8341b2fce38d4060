// @ts-check
// The MCP server's reader of the host's runtime record over the table of
// records that the app's reader is run against too
// (tests/managed_browser/runtime_records.json): both take the same records.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { BAD_RUNTIME, readRuntime } from "../../../resources/node/browser/browserMcp.mjs";

const TABLE = JSON.parse(readFileSync(new URL("../runtime_records.json", import.meta.url), "utf8"));
const dir = mkdtempSync(path.join(tmpdir(), "browser-runtime-"));
after(() => rmSync(dir, { recursive: true, force: true }));

/** A text of the table: a string, or parts that are strings or [string, times]. @param {any} value */
const textOf = (value) =>
  Array.isArray(value) ? value.map((part) => (typeof part === "string" ? part : part[0].repeat(part[1]))).join("") : value;

test("every record of the shared table reads as the table says", () => {
  const file = path.join(dir, "runtime.json");
  for (const c of TABLE.cases) {
    const record = c.record !== null && typeof c.record === "object" && !Array.isArray(c.record) ? { ...c.record } : c.record;
    for (const key of ["url", "token"]) if (record !== null && typeof record === "object" && key in record) record[key] = textOf(record[key]);
    writeFileSync(file, JSON.stringify(record));
    if (c.expect === "taken") assert.deepEqual(readRuntime(file), { url: record.url, token: record.token }, c.name);
    else assert.throws(() => readRuntime(file), { message: BAD_RUNTIME }, c.name);
  }
});
