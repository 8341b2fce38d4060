// @ts-check
// Loaded into a server under test (NODE_OPTIONS=--import): its minute-long
// idle check runs every 20 ms instead, once the file CLOCK_GO exists (the
// test has its record by then), and before each run one clock leaps a day
// ahead: CLOCK_STEP=wall the wall clock (a clock set forward, by hand or by
// a time sync), CLOCK_STEP=steady the monotonic clocks (a day that really
// passed). Each check that returns is noted as a line in TICK_LOG.
import { appendFileSync, existsSync } from "node:fs";

const DAY_MS = 86_400_000;
const step = process.env.CLOCK_STEP;
const go = process.env.CLOCK_GO ?? "";
const log = process.env.TICK_LOG;
let ahead = 0;

const wall = Date.now;
Date.now = () => wall() + (step === "wall" ? ahead : 0);
const steady = performance.now.bind(performance);
performance.now = () => steady() + (step === "steady" ? ahead : 0);
const hrtime = process.hrtime.bigint;
process.hrtime.bigint = () => hrtime() + BigInt(step === "steady" ? ahead : 0) * 1_000_000n;

const every = globalThis.setInterval;
globalThis.setInterval = (/** @type {(...a: any[]) => void} */ run, /** @type {number} */ ms, /** @type {any[]} */ ...rest) => {
  if (ms !== 60_000) return every(run, ms, ...rest);
  return every((/** @type {any[]} */ ...a) => {
    if (!existsSync(go)) return;
    ahead += DAY_MS;
    run(...a);
    if (log) appendFileSync(log, "tick\n");
  }, 20, ...rest);
};
