// A terminal's output on its way to xterm.js: what arrived between two
// paints is handed over in slices, one at a time: the next only once
// xterm.js has called back for the last, so that xterm.js never holds more
// than one and the page gets its turn between any two (one large write of a
// flood held it for a second, and a backlog handed over whole parsed and
// drew in tasks of hundreds of ms). A slice is sized to what xterm.js
// parsed in the slices before it, aiming at `taskMs`: it draws once between
// two slices, so slices cut too small (a few KB while it parses megabytes a
// second) left the page drawing more than parsing, and the flood took twice
// what it takes when fed whole. A paint costs tens of ms where drawing is in
// software on a busy machine, so a slice aims at 60 ms: half the paints of
// 40. A fresh terminal parses its first lines many times slower than later
// ones (a first slice of 4 KB took 0.2 to 0.3 s), so the first slice is
// small, a slice grows at most twofold after one parsed within the aim and
// shrinks at once after a slow one. On a busy machine the parse rate also
// swings several times from one slice to the next (a 256 KB slice after a
// fast one took 0.4 s), so no slice is larger than `most`. While xterm.js is
// busy, what arrives meanwhile joins the next slice without waiting for a
// paint.
// Each output event that came from the shell is acknowledged once xterm.js
// has written all of it: the native side reads the shell's output only as
// fast as the page writes it, so what waits here stays small.
//
//   const batch = outputBatch((text, started, done) => { term.write("", started); term.write(text, done); }, (n) => ack(n));
//   batch.push("a"); batch.push("b");   // one write of "ab" before the next paint, then ack(2)

export interface SliceSizes {
  // The first slice, and the bounds of every later one (characters).
  first: number;
  least: number;
  most: number;
  // What one slice should take xterm.js to parse.
  taskMs: number;
}

export const SLICE_SIZES: SliceSizes = { first: 512, least: 512, most: 128 * 1024, taskMs: 60 };

// The size of the slice after one of `written` characters (cut at `size`)
// that took `ms` to parse: grown at most twofold a step and only after a
// full slice (a short one times too little to go by), shrunk at once.
export function nextSize(size: number, written: number, ms: number, sizes: SliceSizes): number {
  const aimed = ms > 0 ? (written * sizes.taskMs) / ms : Infinity;
  let next = size;
  if (aimed < size) next = aimed;
  else if (written * 2 >= size) next = Math.min(aimed, size * 2);
  return Math.floor(Math.max(sizes.least, Math.min(sizes.most, next)));
}

export interface Scheduler {
  // Calls `run` once, before the next paint (or soon, when nothing paints).
  schedule(run: () => void): () => void;
}

// Before the next paint; a hidden window paints nothing, so a timer keeps
// the output going meanwhile.
export const frameScheduler: Scheduler = {
  schedule(run) {
    let done = false;
    const once = () => {
      if (done) return;
      done = true;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      run();
    };
    const frame = requestAnimationFrame(once);
    const timer = setTimeout(once, 100);
    return () => {
      done = true;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  },
};

export interface OutputBatch {
  // `fromShell`: an output event, to be acknowledged once written (not so
  // the page's own lines).
  push(text: string, fromShell?: boolean): void;
  // Hands over what waits now.
  flush(): void;
  dispose(): void;
}

export interface Part {
  text: string;
  fromShell: boolean;
}

// Where to end a slice of at most `room` characters of `text`: never between
// the two halves of a character outside the basic plane.
function cutAt(text: string, room: number): number {
  const code = text.charCodeAt(room - 1);
  return code >= 0xd800 && code <= 0xdbff ? room - 1 : room;
}

// Takes the first write of at most `limit` characters off the front of
// `parts`, with the number of the shell's events that end in it.
export function take(parts: Part[], limit: number): { text: string; events: number } {
  const taken: string[] = [];
  let room = limit;
  let events = 0;
  while (parts.length > 0 && room > 0) {
    const part = parts[0];
    if (part.text.length > room) {
      const cut = cutAt(part.text, room);
      taken.push(part.text.slice(0, cut));
      part.text = part.text.slice(cut);
      break;
    }
    taken.push(part.text);
    room -= part.text.length;
    if (part.fromShell) events++;
    parts.shift();
  }
  return { text: taken.join(""), events };
}

// `write` hands `text` to xterm.js, calling `started` when xterm.js begins
// to parse it (an empty write just before it) and `done` once written.
export function outputBatch(
  write: (text: string, started: () => void, done: () => void) => void,
  acknowledge: (events: number) => void,
  scheduler: Scheduler = frameScheduler,
  sizes: SliceSizes = SLICE_SIZES,
  now: () => number = () => performance.now(),
): OutputBatch {
  // Arrived since the last paint.
  let parts: Part[] = [];
  // Handed over, paint by paint (a slice never spans two), waiting for the
  // write before them to be called back.
  let ready: Part[][] = [];
  let size = sizes.first;
  let writing = false;
  let cancel: (() => void) | null = null;
  let disposed = false;
  const next = () => {
    if (writing || disposed) return;
    if (ready.length === 0) return;
    const slice = take(ready[0], size);
    if (ready[0].length === 0) ready.shift();
    writing = true;
    let began = now();
    write(
      slice.text,
      () => {
        began = now();
      },
      () => {
        if (disposed) return;
        writing = false;
        size = nextSize(size, slice.text.length, now() - began, sizes);
        if (slice.events > 0) acknowledge(slice.events);
        // xterm.js paces the output while it is busy: no paint to wait for.
        if (ready.length === 0 && parts.length > 0) flush();
        else next();
      },
    );
  };
  const flush = () => {
    cancel?.();
    cancel = null;
    if (parts.length === 0) return;
    ready.push(parts);
    parts = [];
    next();
  };
  return {
    push(text, fromShell = true) {
      if (!text) return;
      parts.push({ text, fromShell });
      cancel ??= scheduler.schedule(flush);
    },
    flush,
    dispose() {
      disposed = true;
      cancel?.();
      cancel = null;
      parts = [];
      ready = [];
    },
  };
}
