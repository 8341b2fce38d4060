// @ts-check
// A pool of worker threads for a list of independent items: items go out in
// small batches, each worker holding three at a time, and every result comes
// back to the caller with its item's index. The pool ends with the run: when
// every result is in (the workers are then told to end), or at the first
// failure (a worker that throws, exits or sends what cannot be read), which
// ends the other workers and fails the run with one clear line, so that the
// script never waits on a dead worker and no worker runs on after it.
//
//   main:   await runPool(new URL("./w.mjs", import.meta.url), items, { size: 4, workerData }, (i, r) => out[i] = r);
//   w.mjs:  serveItems((item) => work(item));
import { availableParallelism, cpus, loadavg } from "node:os";
import { parentPort, Worker } from "node:worker_threads";

const BATCH = 32;
const IN_FLIGHT = 3;
/**
 * This thread's own batches are this part of a worker's: the workers'
 * answers wait while it works, and a worker whose batches are all answered
 * but not yet taken stands idle.
 */
const HERE_SHARE = 4;

/** The threads the machine offers. */
export function coreCount() {
  return typeof availableParallelism === "function" ? availableParallelism() : Math.max(1, cpus().length);
}

/**
 * Worker threads worth starting beside this one: the threads the machine
 * offers less this one, and less the processors that other programs keep
 * busy (the last minute's load average); two at least, where the machine
 * offers two. Every worker compiles and warms its code anew, so on a busy
 * machine one more worker adds time more than it spreads it.
 */
export function spareCores() {
  const cores = coreCount();
  const idle = Math.floor(Math.max(1, cpus().length) - loadavg()[0]);
  return Math.min(cores, Math.max(2, Math.min(cores - 1, idle)));
}

/**
 * @typedef {{ worker: Worker, early: string | null }} Started
 * @typedef {{ url: URL, started: Started[], end: () => void }} StartedPool
 */

/**
 * Workers started ahead of their items, so that they load and compile their
 * code while this thread still lists the work; runPool takes as many of them
 * as it needs and ends the rest. A failure before the run listens is kept
 * and fails the run. `end` tells every one of them to end (the run ends
 * those it took itself).
 * @param {URL} url @param {number} size @param {any} [workerData]
 * @returns {StartedPool}
 */
export function startWorkers(url, size, workerData) {
  /** @type {Started[]} */
  const started = [];
  for (let i = 0; i < size; i++) {
    /** @type {Started} */
    const s = { worker: new Worker(url, { workerData }), early: null };
    s.worker.on("error", (e) => (s.early ??= "A scan worker failed: " + (e instanceof Error ? e.message : String(e))));
    s.worker.on("messageerror", (e) => (s.early ??= "A scan worker sent an unreadable message: " + e.message));
    s.worker.on("exit", (code) => (s.early ??= "A scan worker stopped before its work was done (exit code " + code + ")"));
    started.push(s);
  }
  return { url, started, end: () => void started.forEach((s) => void s.worker.terminate()) };
}

/**
 * With `here`, this thread takes batches too, between the workers' messages,
 * from the start (while the workers still load) to the end. With `started`
 * (from startWorkers with the same url and workerData), its workers are
 * taken first.
 * @template T, R
 * @param {URL} url the worker module, which calls serveItems
 * @param {T[]} items
 * @param {{ size: number, workerData?: any, batch?: number, here?: (item: T) => R, started?: StartedPool }} options
 * @param {(index: number, result: R) => void} take
 * @returns {Promise<void>}
 */
export async function runPool(url, items, options, take) {
  const batch = Math.max(1, options.batch ?? BATCH);
  const size = Math.max(1, Math.min(options.size, Math.ceil(items.length / batch)));
  const ready = options.started?.started ?? [];
  if (!items.length) {
    options.started?.end();
    return;
  }
  /** @type {Worker[]} */
  const workers = [];
  // Those started ahead that this run does not need end now.
  const unused = ready.slice(size).map((s) => s.worker.terminate());
  try {
    await new Promise((resolve, reject) => {
      let next = 0;
      let done = 0;
      let failed = false;
      /** @param {string} text */
      const fail = (text) => {
        if (failed) return;
        failed = true;
        reject(new Error(text));
      };
      /** @param {Worker} w */
      const send = (w) => {
        if (next >= items.length) return false;
        const start = next;
        next = Math.min(items.length, next + batch);
        w.postMessage({ start, items: items.slice(start, next) });
        return true;
      };
      for (let i = 0; i < size; i++) {
        const early = ready[i];
        const w = early ? early.worker : new Worker(url, { workerData: options.workerData });
        workers.push(w);
        if (early?.early) {
          fail(early.early);
          return;
        }
        let pending = 0;
        w.on("message", (/** @type {{ start: number, results: R[] }} */ msg) => {
          if (failed) return;
          pending--;
          try {
            msg.results.forEach((r, k) => take(msg.start + k, r));
          } catch (e) {
            fail("The scan could not take a worker's results: " + (e instanceof Error ? e.message : String(e)));
            return;
          }
          done += msg.results.length;
          if (done === items.length) resolve(undefined);
          else if (send(w)) pending++;
        });
        w.on("error", (e) => fail("A scan worker failed: " + (e instanceof Error ? e.message : String(e))));
        w.on("messageerror", (e) => fail("A scan worker sent an unreadable message: " + e.message));
        w.on("exit", (code) => {
          if (done < items.length) fail("A scan worker stopped before its work was done (exit code " + code + ")");
        });
        for (let k = 0; k < IN_FLIGHT && send(w); k++) pending++;
      }
      const here = options.here;
      if (!here) return;
      let whole = true;
      const step = () => {
        if (failed || next >= items.length) return;
        const start = next;
        // The first batch is whole: the workers are still loading then.
        const end = Math.min(items.length, next + (whole ? batch : Math.max(1, Math.floor(batch / HERE_SHARE))));
        whole = false;
        next = end;
        try {
          for (let k = start; k < end; k++) take(k, here(items[k]));
        } catch (e) {
          fail("A scan worker failed: " + (e instanceof Error ? e.message : String(e)));
          return;
        }
        done += end - start;
        if (done === items.length) resolve(undefined);
        // The workers' results are taken, and their next batches sent, before this thread's next batch.
        else setImmediate(step);
      };
      setImmediate(step);
    });
  } catch (e) {
    await Promise.allSettled([...workers.map((w) => w.terminate()), ...unused]);
    throw e;
  }
  // Every result is in: the workers are told to end, and their teardown
  // (a few hundred milliseconds of freeing their heaps) overlaps the caller's
  // next steps rather than holding them up; none of them takes work again.
  for (const w of workers) void w.terminate();
}

/**
 * The worker's side: every batch the pool sends is answered with the results
 * of `work`, in order; the buffers that `transfer` names move to the main
 * thread without a copy.
 * @template T, R
 * @param {(item: T) => R} work
 * @param {(result: R) => ArrayBuffer[]} [transfer]
 */
export function serveItems(work, transfer) {
  const port = parentPort;
  if (!port) throw new Error("serveItems runs in a worker thread");
  port.on("message", (/** @type {{ start: number, items: T[] }} */ msg) => {
    const results = msg.items.map(work);
    port.postMessage({ start: msg.start, results }, transfer ? results.flatMap(transfer) : []);
  });
}
