// A terminal's output on its way to xterm.js: what arrives between two
// paints is written at once (xterm.js parses one large write far faster than
// many small ones), or as soon as LIMIT characters wait.
//
//   const batch = outputBatch((text) => term.write(text));
//   batch.push("a"); batch.push("b");   // one write of "ab" before the next paint

export const OUTPUT_BATCH_LIMIT = 64 * 1024;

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
  push(text: string): void;
  // Writes what waits now.
  flush(): void;
  dispose(): void;
}

export function outputBatch(write: (text: string) => void, scheduler: Scheduler = frameScheduler, limit = OUTPUT_BATCH_LIMIT): OutputBatch {
  let parts: string[] = [];
  let size = 0;
  let cancel: (() => void) | null = null;
  const flush = () => {
    cancel?.();
    cancel = null;
    if (parts.length === 0) return;
    const text = parts.length === 1 ? parts[0] : parts.join("");
    parts = [];
    size = 0;
    write(text);
  };
  return {
    push(text) {
      if (!text) return;
      parts.push(text);
      size += text.length;
      if (size >= limit) flush();
      else cancel ??= scheduler.schedule(flush);
    },
    flush,
    dispose() {
      cancel?.();
      cancel = null;
      parts = [];
      size = 0;
    },
  };
}
