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

import { readBoundedText } from "./boundedRead.mjs";

const BATCH = 32;
const IN_FLIGHT = 3;
/** The smallest batch: near the end the batches shrink so that the workers finish together. */
const LAST_BATCH = 4;
/**
 * This thread's own batches are this part of a worker's: the workers'
 * answers wait while it works, and a worker whose batches are all answered
 * but not yet taken stands idle.
 */
const HERE_SHARE = 4;

/**
 * The young generation of a worker's heap, in MiB. V8's default (tens of
 * MiB a thread) has every worker fault in fresh pages as it grows and give
 * them back after, and the threads of one process share the page tables
 * that this changes; a small one stays warm in the caches. With three
 * workers or more it took a tenth off a scan of 7,850 real files, and 2 to
 * 8 MiB gave the same.
 */
const YOUNG_MB = 8;

/** A worker of the pool. @param {URL} url @param {any} workerData */
const newWorker = (url, workerData) => new Worker(url, { workerData, resourceLimits: { maxYoungGenerationSizeMb: YOUNG_MB } });

/** The threads the machine offers. */
export function coreCount() {
  return typeof availableParallelism === "function" ? availableParallelism() : Math.max(1, cpus().length);
}

/**
 * Worker threads worth starting beside this one: the threads the machine
 * offers less this one, and less the processors that other programs keep
 * busy; two at least, where the machine offers three. Every worker compiles
 * and warms its code anew, so on a busy machine one more worker adds time
 * more than it spreads it. Busy is the last minute's load average, unless
 * fewer threads are runnable now: the average lags, so right after a scan
 * or a build has ended it still counts that work. A machine busy now shows
 * in both.
 */
export function spareCores() {
  const now = runnableNow();
  const busy = now === null ? loadavg()[0] : Math.min(loadavg()[0], Math.max(0, now - 1));
  return spareOf(coreCount(), Math.max(1, cpus().length), busy);
}

/**
 * spareCores from the threads offered to this process, the machine's
 * processors and how many of them are busy. This thread takes batches too,
 * so it is never given a worker's core: on two threads a second worker had
 * three threads warm the same code on two cores (a first scan took a fifth
 * more time and CPU).
 * @param {number} cores @param {number} processors @param {number} busy
 */
export function spareOf(cores, processors, busy) {
  const idle = Math.floor(processors - busy);
  return Math.max(0, Math.min(cores - 1, Math.max(2, idle)));
}

/** The threads runnable on the machine this moment, this one included; null where the system does not tell. */
function runnableNow() {
  try {
    const m = /^\S+ \S+ \S+ (\d+)\//.exec(readBoundedText("/proc/loadavg", 4096));
    return m ? Number(m[1]) : null;
  } catch {
    return null;
  }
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
    const s = { worker: newWorker(url, workerData), early: null };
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
      const run = newRun(items, batch, take, resolve, reject, size);
      for (let i = 0; i < size; i++) {
        const early = ready[i];
        const w = early ? early.worker : newWorker(url, options.workerData);
        workers.push(w);
        if (early?.early) return run.fail(early.early);
        serveFrom(run, w);
      }
      if (options.here) takeHere(run, options.here);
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
 * One run's shared state: the next item to hand out, the results taken, and
 * the first failure, which settles the run once. Batches are `batch` items
 * until the items left would not keep every one of `workers` busy.
 * @template T, R
 * @param {T[]} items @param {number} batch @param {(index: number, result: R) => void} take
 * @param {(v: undefined) => void} resolve @param {(e: Error) => void} reject @param {number} workers
 */
function newRun(items, batch, take, resolve, reject, workers) {
  const run = {
    items,
    batch,
    take,
    next: 0,
    done: 0,
    failed: false,
    /** @param {string} text */
    fail(text) {
      if (run.failed) return;
      run.failed = true;
      reject(new Error(text));
    },
    /** @param {number} count */
    finished(count) {
      run.done += count;
      if (run.done === items.length) resolve(undefined);
      return run.done === items.length;
    },
    /** @param {Worker} w */
    send(w) {
      if (run.next >= items.length) return false;
      const start = run.next;
      // Once fewer items are left than the workers hold, each batch takes its share of them.
      const share = Math.max(Math.min(batch, LAST_BATCH), Math.ceil((items.length - start) / (workers * IN_FLIGHT)));
      run.next = Math.min(items.length, start + Math.min(batch, share));
      w.postMessage({ start, items: items.slice(start, run.next) });
      return true;
    },
  };
  return run;
}

/**
 * A worker's batches: each answer is taken and followed by the next batch.
 * @template T, R
 * @param {ReturnType<typeof newRun<T, R>>} run @param {Worker} w
 */
function serveFrom(run, w) {
  w.on("message", (/** @type {{ start: number, results: R[] }} */ msg) => {
    if (run.failed) return;
    try {
      msg.results.forEach((r, k) => run.take(msg.start + k, r));
    } catch (e) {
      run.fail("The scan could not take a worker's results: " + (e instanceof Error ? e.message : String(e)));
      return;
    }
    if (!run.finished(msg.results.length)) run.send(w);
  });
  w.on("error", (e) => run.fail("A scan worker failed: " + (e instanceof Error ? e.message : String(e))));
  w.on("messageerror", (e) => run.fail("A scan worker sent an unreadable message: " + e.message));
  w.on("exit", (code) => {
    if (run.done < run.items.length) run.fail("A scan worker stopped before its work was done (exit code " + code + ")");
  });
  for (let k = 0; k < IN_FLIGHT && run.send(w); k++);
}

/**
 * This thread's batches, between the workers' messages.
 * @template T, R
 * @param {ReturnType<typeof newRun<T, R>>} run @param {(item: T) => R} here
 */
function takeHere(run, here) {
  let whole = true;
  const step = () => {
    if (run.failed || run.next >= run.items.length) return;
    const start = run.next;
    // The first batch is whole: the workers are still loading then.
    const end = Math.min(run.items.length, start + (whole ? run.batch : Math.max(1, Math.floor(run.batch / HERE_SHARE))));
    whole = false;
    run.next = end;
    try {
      for (let k = start; k < end; k++) run.take(k, here(run.items[k]));
    } catch (e) {
      run.fail("A scan worker failed: " + (e instanceof Error ? e.message : String(e)));
      return;
    }
    // The workers' results are taken, and their next batches sent, before this thread's next batch.
    if (!run.finished(end - start)) setImmediate(step);
  };
  setImmediate(step);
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
