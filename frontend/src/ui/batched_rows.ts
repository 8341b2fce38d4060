// Which rows a conversation draws while a turn runs: the rows it drew last
// time (the newest of them keeps changing as the agent streams into it) and
// the rows that came since: up to hundreds at a time join at once (a tool
// run, an answer's start show at the paint that follows their frame, also
// after a paint that came late in a flood), a larger backlog (a window that
// was hidden) joins in batches a few times a second, each of which passes
// over the whole list once. A row once drawn never leaves.
//
//   const batch = newRowBatch();
//   const { count, due } = batchRows(batch, rows.length, firstKey, running, performance.now());
//   // draw rows.slice(0, count); when due !== null, draw again at `due`

export const BATCH_INTERVAL_MS = 250;
// At most this many new rows join a running turn's list outside its batches:
// as many as a flood brings between two late paints (the list draws only
// the rows in view, so new rows cost little more than a longer list).
export const FEW_ROWS = 1024;

export interface RowBatch {
  // Rows drawn at the list's start.
  shown: number;
  // When the last batch was drawn.
  at: number;
  // The first row's key then (another list starts afresh).
  first: unknown;
}

export function newRowBatch(): RowBatch {
  return { shown: 0, at: -Infinity, first: undefined };
}

// `live`: a turn is running; otherwise every row is drawn at once.
// `count`: how many rows to draw from the start; `due`: when the rows held
// back are to be drawn (null: none held back).
export function batchRows(batch: RowBatch, length: number, first: unknown, live: boolean, now: number, interval = BATCH_INTERVAL_MS): { count: number; due: number | null } {
  if (length <= batch.shown && first === batch.first) {
    batch.shown = length;
    return { count: length, due: null };
  }
  if (live && first === batch.first && length - batch.shown <= FEW_ROWS) {
    batch.shown = length;
    return { count: length, due: null };
  }
  if (!live || first !== batch.first || now - batch.at >= interval) {
    batch.shown = length;
    batch.first = first;
    batch.at = live ? now : -Infinity;
    return { count: length, due: null };
  }
  return { count: batch.shown, due: batch.at + interval };
}
