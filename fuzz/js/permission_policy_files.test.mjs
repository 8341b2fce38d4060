// @ts-check
// The bytes of a permission policy file, as both readers take them. The
// agent extension's reader is held to a plain statement of the rule: a file
// it takes is JSON of an object with a `defaults` object (and `rules`, when
// there, a list, `roles`, when there, an object), each capability
// holds its word or asks, and every rule of the file that is plainly valid
// is kept, in order; anything else is damaged, asking everything. And the
// same bytes read by the app (get_permission_policy through tarvo-invoke,
// named by TARVO_INVOKE) give the same damaged mark, defaults, rules and
// roles.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, test } from "node:test";

import { CAPABILITIES, policyFromBytes } from "../../resources/node/extensions/permissionPolicy.mjs";
import { readPolicyFile } from "../../resources/node/extensions/vund-studio-permissions-extension.mjs";
import { corpusBytes, fuzz } from "./fuzz.mjs";

const NAME = "permission_policy_files";
const INVOKE = process.env.TARVO_INVOKE;

const root = mkdtempSync(join(tmpdir(), "tarvo-policy-fuzz-"));
after(() => rmSync(root, { recursive: true, force: true }));

/** @param {unknown} value */
const isRecord = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

/** What a reading comes to: the mark, the seven defaults, the rules and the roles. */
const reading = (damaged, policy) => ({
  damaged,
  defaults: policy.defaults,
  rules: policy.rules.map((r) => [r.capability, r.match, r.decision]),
  roles: policy.roles,
});

/** The reading that the plain rule gives for bytes the extension took as sound. @param {Buffer} bytes */
function plainReading(bytes) {
  const value = JSON.parse(bytes.toString("utf8"));
  assert.ok(isRecord(value) && isRecord(value.defaults), "a sound file is an object with a defaults object");
  assert.ok(!Object.hasOwn(value, "rules") || Array.isArray(value.rules), "a sound file's rules are a list");
  assert.ok(!Object.hasOwn(value, "roles") || isRecord(value.roles), "a sound file's roles are an object");
  const defaults = Object.fromEntries(
    CAPABILITIES.map((c) => {
      const word = Object.hasOwn(value.defaults, c) ? value.defaults[c] : undefined;
      return [c, ["allow", "ask", "deny"].includes(word) ? word : "ask"];
    }),
  );
  const rules = (Array.isArray(value.rules) ? value.rules : [])
    .filter(
      (r) =>
        isRecord(r) &&
        CAPABILITIES.includes(r.capability) &&
        ["allow", "deny"].includes(r.decision) &&
        typeof r.match === "string" &&
        Buffer.byteLength(r.match) >= 1 &&
        Buffer.byteLength(r.match) <= 2000,
    )
    .slice(0, 500)
    .map((r) => [r.capability, r.match, r.decision]);
  return { defaults, rules };
}

/** `got`, the extension's reading of `bytes`, held to the plain rule. @param {Buffer} bytes */
function checked(got, bytes) {
  if (got.damaged) {
    const asking = Object.fromEntries(CAPABILITIES.map((c) => [c, "ask"]));
    assert.deepEqual(got, reading(true, { defaults: asking, rules: [], roles: {} }));
  } else {
    assert.deepEqual({ defaults: got.defaults, rules: got.rules }, plainReading(bytes));
  }
  return got;
}

/** The extension's reading of `bytes` at the policy file's name. @param {string} file @param {Buffer} bytes */
function extensionReading(file, bytes) {
  writeFileSync(file, bytes);
  const { policy, damaged } = readPolicyFile(file);
  return checked(reading(damaged, policy), bytes);
}

// Mutations are texts; some are written as Latin-1, which makes bytes that
// are no UTF-8 of anything as often as not.
/** @param {string} input */
const bytesOf = (input) => Buffer.from(input, input.length % 5 === 0 ? "latin1" : "utf8");

test("the extension reads policy files by the plain rule", async () => {
  const folder = join(root, "alone");
  mkdirSync(folder);
  const file = join(folder, "policy.json");
  for (const seed of corpusBytes(NAME)) extensionReading(file, seed);
  // What the reader does with the bytes, without a file to write each time.
  await fuzz(NAME, (input) => {
    const bytes = bytesOf(input);
    const { policy, damaged } = policyFromBytes(bytes);
    checked(reading(damaged, policy), bytes);
  });
});

/** One tarvo-invoke --script process in a home of its own: calls in, answers out. */
function startApp() {
  const home = join(root, "app");
  const env = { ...process.env, VUND_STUDIO_DATA_DIR: join(home, "data"), TMPDIR: join(home, "tmp") };
  for (const name of ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) env[name] = join(home, name);
  for (const folder of ["data", "tmp"]) mkdirSync(join(home, folder), { recursive: true });
  const child = spawn(String(INVOKE), ["--script"], { env, stdio: ["pipe", "pipe", "ignore"] });
  /** @type {Map<number, (line: any) => void>} */
  const waiting = new Map();
  createInterface({ input: /** @type {import("node:stream").Readable} */ (child.stdout) }).on("line", (text) => {
    const line = JSON.parse(text);
    waiting.get(line.id)?.(line);
    waiting.delete(line.id);
  });
  let id = 0;
  return {
    home,
    /** @param {string} cmd @param {unknown} args @returns {Promise<any>} */
    call(cmd, args) {
      id += 1;
      const answer = new Promise((resolve) => waiting.set(id, resolve));
      child.stdin?.write(`${JSON.stringify({ id, cmd, args })}\n`);
      return answer;
    },
    /** @returns {Promise<unknown>} */
    stop() {
      child.stdin?.end();
      return new Promise((resolve) => child.on("close", resolve));
    },
  };
}

test("the app reads every policy file as the extension does", { skip: !INVOKE && "TARVO_INVOKE not set" }, async () => {
  const app = startApp();
  try {
    const project = join(root, "project");
    mkdirSync(project);
    const request = { projectPath: project };
    // The first save makes the file; its name is the app's to choose.
    const saved = await app.call("save_permission_policy", { request });
    assert.ok("ok" in saved, JSON.stringify(saved));
    const found = readdirSync(app.home, { recursive: true }).map(String).filter((p) => /(^|\/)permissions\/[^/]+\.json$/.test(p));
    assert.equal(found.length, 1, found.join(", "));
    const file = join(app.home, found[0]);

    /** @param {Buffer} bytes */
    const bothAgree = async (bytes) => {
      const extension = extensionReading(file, bytes);
      const answer = await app.call("get_permission_policy", { request });
      assert.ok("ok" in answer, JSON.stringify(answer));
      assert.deepEqual(reading(answer.ok.damaged === true, answer.ok), extension);
    };
    for (const seed of corpusBytes(NAME)) await bothAgree(seed);
    await fuzz(NAME, (input) => bothAgree(bytesOf(input)), 1000);
  } finally {
    await app.stop();
  }
});
