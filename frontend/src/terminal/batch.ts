// A terminal's output on its way to xterm.js: what arrived between two
// paints is handed over in writes of at most WRITE_LIMIT characters, one at
// a time: the next only once xterm.js has called back for the last, so that
// xterm.js never holds more than one write and the page gets its turn
// between any two (one large write of a flood held it for a second, and a
// backlog handed over whole parsed and drew in tasks of hundreds of ms).
// Each output event that came from the shell is acknowledged once xterm.js
// has written all of it: the native side reads the shell's output only as
// fast as the page writes it, so what waits here stays small.
//
//   const batch = outputBatch((text, done) => term.write(text, done), (n) => ack(n));
//   batch.push("a"); batch.push("b");   // one write of "ab" before the next paint, then ack(2)

export const WRITE_LIMIT = 8 * 1024;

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

interface Part {
  text: string;
  fromShell: boolean;
}

// Where to end a slice of at most `room` characters of `text`: never between
// the two halves of a character outside the basic plane.
function cutAt(text: string, room: number): number {
  const code = text.charCodeAt(room - 1);
  return code >= 0xd800 && code <= 0xdbff ? room - 1 : room;
}

// Cuts the parts into writes of at most `limit` characters, each with the
// number of the shell's events that end in it.
export function slices(parts: readonly Part[], limit: number): { text: string; events: number }[] {
  const out: { text: string; events: number }[] = [];
  let taken: string[] = [];
  let room = limit;
  let events = 0;
  const close = () => {
    out.push({ text: taken.join(""), events });
    taken = [];
    room = limit;
    events = 0;
  };
  for (const part of parts) {
    let text = part.text;
    while (text.length > room) {
      const cut = cutAt(text, room);
      taken.push(text.slice(0, cut));
      text = text.slice(cut);
      close();
    }
    if (text.length > 0) {
      taken.push(text);
      room -= text.length;
    }
    if (part.fromShell) events++;
    if (room === 0) close();
  }
  if (taken.length > 0 || events > 0) close();
  return out;
}

export function outputBatch(
  write: (text: string, done: () => void) => void,
  acknowledge: (events: number) => void,
  scheduler: Scheduler = frameScheduler,
  limit = WRITE_LIMIT,
): OutputBatch {
  let parts: Part[] = [];
  // Cut, waiting for the write before them to be called back.
  let queued: { text: string; events: number }[] = [];
  let writing = false;
  let cancel: (() => void) | null = null;
  let disposed = false;
  const next = () => {
    if (writing || disposed) return;
    const slice = queued.shift();
    if (!slice) return;
    writing = true;
    write(slice.text, () => {
      if (disposed) return;
      writing = false;
      if (slice.events > 0) acknowledge(slice.events);
      next();
    });
  };
  const flush = () => {
    cancel?.();
    cancel = null;
    if (parts.length === 0) return;
    queued = queued.concat(slices(parts, limit));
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
      queued = [];
    },
  };
}
