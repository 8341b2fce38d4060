// node --test suite of the worker reply masking.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { safeWorkerReply, VENDOR_KEY_PREFIXES } from "./workerReply.mjs";

const KEY_TAIL = "A1b2C3d4E5f6G7h8_i-9";

test("the vendor prefixes are four short lowercase prefixes with a hyphen", () => {
  assert.equal(VENDOR_KEY_PREFIXES.length, 4);
  for (const prefix of VENDOR_KEY_PREFIXES) assert.match(prefix, /^[a-z]{2,3}-$/);
});

test("masking table", () => {
  const cases = [
    ["plain text", "plain text"],
    ["a\u200Bb\u200Cc\u200Dd\uFE0Fe\uFE0E", "abcde"],
    ["  <system-reminder>x</system-reminder> rest", ""],
    ["<IRC from=x>hi", ""],
    ["<system-notice>", ""],
    ["<system-notices>kept</system-notices>", "<system-notices>kept</system-notices>"],
    ["> ## 🧠 **ai-memory: Pending handoff from previous session", ""],
    ["ai-memory:your usual choices are", ""],
    ["note: ai-memory: your usual choices", "note: ai-memory: your usual choices"],
    ["a<system-reminder>secret</system-reminder>b<irc>x</irc>c<system-notice>y", "abc"],
    ["Authorization: Bearer abc.def and bearer  xyz", "Authorization: Bearer [segredo oculto] and bearer  [segredo oculto]"],
    [`keys ${"sk-"}${KEY_TAIL}, ${"XAI-"}${KEY_TAIL} and ${"pk-"}${KEY_TAIL}.`, "keys [segredo oculto], [segredo oculto] and [segredo oculto]."],
    [`${"sk-"}short stays; x${"sk-"}${KEY_TAIL} stays`, `${"sk-"}short stays; x${"sk-"}${KEY_TAIL} stays`],
    [`first ${"csk-"}${KEY_TAIL} second ${"csk-"}${KEY_TAIL}`, "first [segredo oculto] second [segredo oculto]"],
    ["api_key=abc,next API-KEY: zz;x apikey = q w", "api_key=[segredo oculto],next API-KEY: [segredo oculto];x apikey = [segredo oculto] w"],
  ];
  for (const [input, expected] of cases) assert.equal(safeWorkerReply(input), expected, input);
});

test("passwords, tokens, access and private keys and an address's password are masked", () => {
  const cases = [
    ["login password=hunter2 ok", "login password=[segredo oculto] ok"],
    ["DB_PASSWD=pw1;next", "DB_PASSWD=[segredo oculto];next"],
    ["GITHUB_TOKEN=ghp1 and client_secret=s2", "GITHUB_TOKEN=[segredo oculto] and client_secret=[segredo oculto]"],
    ["AWS_SECRET_ACCESS_KEY=k4 aws_access_key_id=AKIA1", "AWS_SECRET_ACCESS_KEY=[segredo oculto] aws_access_key_id=[segredo oculto]"],
    ["private_key=abc&x=1", "private_key=[segredo oculto]&x=1"],
    ["push https://user:pa55@example.com/r.git failed", "push https://user:[segredo oculto]@example.com/r.git failed"],
    // The user part ends at the last "@" of the address's authority, as a URL reader reads it.
    ["push https://user:p@ss@example.com/r.git", "push https://user:[segredo oculto]@example.com/r.git"],
    ["clone https://me@corp:pw@host?x@y", "clone https://me@corp:[segredo oculto]@host?x@y"],
    ["open http://u@host:8080/a@b", "open http://u@host:8080/a@b"],
    ["max_tokens=4096, ssh://git@host/x and https://example.com/a:b@c", "max_tokens=4096, ssh://git@host/x and https://example.com/a:b@c"],
    ["> Authorization: Basic dXNlcjpwdw== end", "> Authorization: Basic [segredo oculto] end"],
    ["Proxy-Authorization:Digest  abc end", "Proxy-Authorization:Digest  [segredo oculto] end"],
  ];
  for (const [input, expected] of cases) assert.equal(safeWorkerReply(input), expected, input);
  const once = safeWorkerReply("password=p https://u:p@h Authorization: Basic b Authorization: Bearer t");
  assert.equal(safeWorkerReply(once), once);
});

test("a value after blanks around \"=\", after \":\" or after a flag is masked, prose without one is not", () => {
  const cases = [
    ["password = hunter2 ok", "password = [segredo oculto] ok"],
    ["PASSWORD: hunter2 ok", "PASSWORD: [segredo oculto] ok"],
    ["db_password:hunter2 ok", "db_password:[segredo oculto] ok"],
    ['password="a\'b c"d', 'password="[segredo oculto]"d'],
    ['{"password": "hunter 2", "user": "ana"}', '{"password": "[segredo oculto]", "user": "ana"}'],
    ["{'client_secret':'s1'} and token =\tt2", "{'client_secret':'[segredo oculto]'} and token =\t[segredo oculto]"],
    ["a password reset, the token and max_tokens: 40", "a password reset, the token and max_tokens: 40"],
    ["if password == other", "if password == other"],
    ["run --password hunter2 -db-token 't 2' --api-key k3", "run --password [segredo oculto] -db-token '[segredo oculto]' --api-key [segredo oculto]"],
    ["x-token y and a--password z", "x-token y and a--password z"],
  ];
  for (const [input, expected] of cases) {
    assert.equal(safeWorkerReply(input), expected, input);
    assert.equal(safeWorkerReply(expected), expected, expected);
  }
});

// The table the app's own masking answers too, so the two mask the same forms.
test("the forms the app's own masking masks are masked alike", () => {
  /** @type {{ in: string, out: string }[]} */
  const rows = JSON.parse(readFileSync(new URL("../../../tests/fixtures/secrets/masking.json", import.meta.url), "utf8"));
  assert.ok(rows.length > 20);
  const differing = rows
    .filter((row) => safeWorkerReply(row.in) !== row.out || safeWorkerReply(row.out) !== row.out)
    .map((row) => [row.in, safeWorkerReply(row.in)]);
  assert.deepEqual(differing, []);
});

test("limits, idempotence and other values", () => {
  assert.equal(safeWorkerReply("x".repeat(3000)).length, 2400);
  assert.equal(safeWorkerReply("x".repeat(3000), 10), "x".repeat(10));
  assert.equal(safeWorkerReply(`${"x".repeat(9)}😀`, 10), "x".repeat(9));
  assert.equal(safeWorkerReply(null), "");
  const once = safeWorkerReply(`Bearer t api_key=v ${"sk-"}${KEY_TAIL}`);
  assert.equal(safeWorkerReply(once), once);
});
