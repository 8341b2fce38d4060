// @ts-check
// A kernel lock from Node, which has no flock of its own: util-linux's
// flock(1) is handed the caller's descriptor as its descriptor 3, locks the
// open file description the two share and exits; the lock stays with the
// caller's descriptor until it is closed, or the process dies. Each carried
// package that takes one holds its own copy of this file, kept one by a test.
//
//   const fd = openLockFileBeneath(base, rel);
//   if (await flockFd(fd, 5) === "held") { ...; } closeSync(fd);
import { spawn } from "node:child_process";

// By its own path: the agent's PATH is the user's.
export const FLOCK = "/usr/bin/flock";
// Past its own wait flock has given up; this only ends one that hangs.
const FLOCK_GRACE_MS = 5000;

/**
 * Takes an exclusive flock on the open file `fd`, waiting at most
 * `waitSeconds`: "held", "busy" when another holder kept it past the wait,
 * "missing" when there is no flock(1) to run. Any other end throws.
 * @param {number} fd @param {number} waitSeconds @param {string} [flock] only tests change it
 * @returns {Promise<"held" | "busy" | "missing">}
 */
export function flockFd(fd, waitSeconds, flock = FLOCK) {
  return new Promise((done, fail) => {
    // `detached` makes flock the leader of a new group, as every child here is.
    const child = spawn(flock, ["--exclusive", "--timeout", String(waitSeconds), "3"], {
      stdio: ["ignore", "ignore", "ignore", fd],
      detached: true,
      timeout: waitSeconds * 1000 + FLOCK_GRACE_MS,
      killSignal: "SIGKILL",
    });
    child.on("error", (e) => {
      if (/** @type {NodeJS.ErrnoException} */ (e).code === "ENOENT") done("missing");
      else fail(e);
    });
    child.on("exit", (code, signal) => {
      if (code === 0) done("held");
      else if (code === 1) done("busy");
      else fail(new Error("flock: " + (code ?? signal)));
    });
  });
}
