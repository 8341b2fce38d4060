// A terminal's output on its way to xterm.js. xterm.js parses a write
// whole, without a break, and its pace swings tenfold for stretches of a
// few hundred ms (a flood parses 4 to 6 MB a second, then 0.25 to 1), so a
// write sized to the pace just measured now and then took 0.1 to 0.5 s. Its
// own queue yields after 12 ms, so small writes made the page paint every
// 12 ms and halved a flood's pace. So where xterm.js can write at once
// (`writtenInTurns`), output is written in small pieces, each whole before
// the next, until a turn's `budgetMs` is spent; then the page paints and
// the next turn goes on: a turn ends within one piece of its budget
// whatever the pace. The paint often runs right after a turn, with nothing
// between, so a turn takes 30 ms and leaves the paint the rest of 100. A
// piece is sized to the time the last one took, from 256 characters: a
// fresh terminal parses its first lines many times slower than later ones.
// Elsewhere (`outputBatch`), output is handed over in slices, the next once
// xterm.js has called back for the last, each sized to what the slices
// before it parsed in `taskMs`.
// Each output event that came from the shell is acknowledged once xterm.js
// has written all of it: the native side reads the shell's output only as
// fast as the page writes it, so what waits here stays small. The page's
// own lines are not acknowledged, and never cut.
//
//   const batch = writtenInTurns((text) => writeAtOnce(text), (n) => ack(n));
//   batch.push("a"); batch.push("b");   // "ab" written after the next paint, then ack(2)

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

// After the next paint: a turn then runs in a task of its own, not within
// the paint's own work, so that the two never make one long task.
export const afterPaint: Scheduler = {
  schedule(run) {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const cancel = frameScheduler.schedule(() => {
      timer = setTimeout(run, 0);
    });
    return () => {
      cancel();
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
// `parts`, with the number of the shell's events that end in it. A line of
// the page's own goes whole into a write of its own or ends one.
export function take(parts: Part[], limit: number): { text: string; events: number } {
  const taken: string[] = [];
  let room = limit;
  let events = 0;
  while (parts.length > 0 && room > 0) {
    const part = parts[0];
    // The page's own line stays whole (its end is looked for in what was written).
    if (part.text.length > room && !part.fromShell && taken.length > 0) break;
    if (part.text.length > room && part.fromShell) {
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

export interface Turns {
  // What one turn should take.
  budgetMs: number;
  // Each piece is sized to what the one before it took (`taskMs` each).
  pieces: SliceSizes;
}

export const TURNS: Turns = { budgetMs: 30, pieces: { first: 256, least: 256, most: 2048, taskMs: 4 } };

// `write` writes `text` into xterm.js before it returns. What arrives is
// written after the next paint, in turns of pieces; what is left when a
// turn's time is spent waits for the paint after.
export function writtenInTurns(
  write: (text: string) => void,
  acknowledge: (events: number) => void,
  scheduler: Scheduler = afterPaint,
  turns: Turns = TURNS,
  now: () => number = () => performance.now(),
): OutputBatch {
  let parts: Part[] = [];
  let cancel: (() => void) | null = null;
  let disposed = false;
  let piece = turns.pieces.first;
  const turn = () => {
    cancel?.();
    cancel = null;
    const began = now();
    let events = 0;
    while (parts.length > 0 && !disposed) {
      const taken = take(parts, piece);
      const at = now();
      write(taken.text);
      piece = nextSize(piece, taken.text.length, now() - at, turns.pieces);
      events += taken.events;
      if (now() - began >= turns.budgetMs) break;
    }
    if (disposed) return;
    if (events > 0) acknowledge(events);
    if (parts.length > 0) cancel = scheduler.schedule(turn);
  };
  return {
    push(text, fromShell = true) {
      if (!text || disposed) return;
      parts.push({ text, fromShell });
      cancel ??= scheduler.schedule(turn);
    },
    flush: turn,
    dispose() {
      disposed = true;
      cancel?.();
      cancel = null;
      parts = [];
    },
  };
}
