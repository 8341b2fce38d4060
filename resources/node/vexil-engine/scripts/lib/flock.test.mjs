// @ts-check
// The kernel lock taken through flock(1): held, busy while another open
// holds it, free again once that open is closed, and none without flock(1).
import assert from "node:assert/strict";
import { closeSync, mkdtempSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { openLockFileBeneath } from "./beneath.mjs";
import { flockFd } from "./flock.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-flock-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

test("one open holds the lock until it is closed; a second waits, then gives up as busy", async () => {
  const first = openLockFileBeneath(scratch, ".cache/step.lock");
  const second = openLockFileBeneath(scratch, ".cache/step.lock");
  let firstOpen = true;
  try {
    assert.equal(await flockFd(first, 5), "held");
    assert.equal(await flockFd(second, 0), "busy");
    closeSync(first);
    firstOpen = false;
    assert.equal(await flockFd(second, 5), "held");
  } finally {
    closeSync(second);
    if (firstOpen) closeSync(first);
  }
});

test("no flock(1) to run is told apart; a link at the lock's name is refused", async () => {
  const fd = openLockFileBeneath(scratch, "other.lock");
  try {
    assert.equal(await flockFd(fd, 1, path.join(scratch, "no-flock")), "missing");
  } finally {
    closeSync(fd);
  }
  symlinkSync(path.join(scratch, "other.lock"), path.join(scratch, "linked.lock"));
  assert.throws(() => openLockFileBeneath(scratch, "linked.lock"), { code: "ELOOP" });
});
