// node --test suite: a grant is read, added and written under the kernel
// lock that the app's own save of the policy takes too, so neither writer
// undoes what the other stored in between.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { once } from "node:events";
import { afterEach, beforeEach, test } from "node:test";

import { storeGrant } from "./vund-studio-permissions-extension.mjs";

const FLOCK = "/usr/bin/flock";
const BUSY = 75;

const rule = (capability, match, decision = "allow") => ({ capability, createdAt: 1, decision, match });
const asking = { defaults: { edit: "ask", network: "ask", shell: "ask" }, preset: "personalizado", rules: [] };

let dir;
let file;
beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "tarvo-grant-lock-"));
  file = join(dir, "policy.json");
  writeFileSync(file, JSON.stringify(asking, null, 2));
});
afterEach(() => rmSync(dir, { recursive: true, force: true }));

const rulesIn = () => JSON.parse(readFileSync(file, "utf8")).rules.map((r) => `${r.decision} ${r.match}`).sort();

// What the settings screen's save does to the file, as another process:
// one try at the lock (BUSY when it is held), then read, add, write.
function settingsSave(added) {
  const script = `
    import { readFileSync, writeFileSync } from "node:fs";
    const [file, rule] = process.argv.slice(1);
    const policy = JSON.parse(readFileSync(file, "utf8"));
    policy.rules.push(JSON.parse(rule));
    writeFileSync(file, JSON.stringify(policy, null, 2));`;
  const args = ["--nonblock", "--conflict-exit-code", String(BUSY), `${file}.lock`, process.execPath, "--input-type=module",
    "-e", script, file, JSON.stringify(added)];
  const run = spawnSync(FLOCK, args, { encoding: "utf8", timeout: 60_000, killSignal: "SIGKILL" });
  assert.ok(run.status === 0 || run.status === BUSY, run.stderr);
  return run.status;
}

test("a rule the settings screen saves while a grant is stored is not undone by the grant", async () => {
  let during;
  const stored = await storeGrant(file, rule("shell", "npm test"), {
    beforeWrite: () => {
      during = settingsSave(rule("shell", "rm *", "deny"));
    },
  });
  assert.equal(stored, true);
  // The settings screen's save tries again once the grant let go.
  const after = during === BUSY ? settingsSave(rule("shell", "rm *", "deny")) : during;
  assert.equal(after, 0);
  assert.deepEqual(rulesIn(), ["allow npm test", "deny rm *"]);
  assert.equal(during, BUSY);
});

test("two grants at once: the later one waits, and neither undoes the other", async () => {
  let second;
  await storeGrant(file, rule("shell", "npm test"), {
    beforeWrite: async () => {
      second = await storeGrant(file, rule("shell", "make"), { lockWaitSeconds: 0 }).then(() => "stored", () => "refused");
    },
  });
  if (second === "refused") await storeGrant(file, rule("shell", "make"));
  assert.deepEqual(rulesIn(), ["allow make", "allow npm test"]);
  assert.equal(second, "refused");
});

test("a grant waits while another process holds the lock, fails past its wait writing nothing, and is stored once it is let go", async () => {
  const holder = spawn(FLOCK, ["--no-fork", `${file}.lock`, process.execPath, "-e",
    "process.stdout.write('held\\n'); process.stdin.resume();"], { stdio: ["pipe", "pipe", "inherit"] });
  const gone = once(holder, "exit");
  try {
    await once(holder.stdout, "data");
    const before = readFileSync(file);
    await assert.rejects(storeGrant(file, rule("shell", "npm test"), { lockWaitSeconds: 0 }));
    assert.deepEqual(readFileSync(file), before);

    const waiting = storeGrant(file, rule("shell", "npm test"), { lockWaitSeconds: 60 });
    holder.stdin.end();
    assert.equal(await waiting, true);
    assert.deepEqual(rulesIn(), ["allow npm test"]);
  } finally {
    holder.kill("SIGKILL");
    await gone;
  }
});

test("a link at the lock's name is not followed: the grant is not stored", async () => {
  const elsewhere = join(dir, "elsewhere.lock");
  symlinkSync(elsewhere, `${file}.lock`);
  const before = readFileSync(file);
  await assert.rejects(storeGrant(file, rule("shell", "npm test")));
  assert.deepEqual(readFileSync(file), before);
  assert.equal(existsSync(elsewhere), false);
});
