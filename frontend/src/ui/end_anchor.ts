// Where a conversation's rows lie in its scrolled area while rows keep
// coming: inside a spacer that grows in coarse steps, against its end while
// the view follows the end (rows appended, or a last row that grows, then
// move nothing on screen and leave the scrolled area's size alone: a new
// size at every batch of rows cost the page more than drawing them), and
// where they were once the user leaves the end (rows appended below then
// move nothing either). The spare room lies above and below the rows, where
// scrolling stops. A list at rest, or shorter than its view, has no spare
// room and starts at the top.
//
//   room = placeRows(room, total, view, live, pinned);
//   // spacer room.height tall; the first row starts at room.margin

export const SPARE_STEP = 4096;

export interface Room {
  height: number;
  margin: number;
}

const roomFor = (size: number, total: number, view: number) => Math.ceil((size + total / 4 + 4 * view) / SPARE_STEP) * SPARE_STEP;

// The spacer for rows `total` pixels tall in a view `view` tall: kept while
// the rows fit it with room to spare not over a few views more than they
// are, else grown by a quarter of the rows and a few views.
export function placeRows(room: Room, total: number, view: number, live: boolean, pinned: boolean): Room {
  if (!live || total <= view) return { height: total, margin: 0 };
  if (pinned) {
    const height = room.height >= total && room.height <= 2 * total + 8 * view ? room.height : roomFor(total, total, view);
    return { height, margin: height - total };
  }
  const end = room.margin + total;
  return { height: end <= room.height ? room.height : roomFor(end, total, view), margin: room.margin };
}

// What keeps a view in place: the row at its top.
export interface Anchor {
  key: unknown;
  // The row's start below the view's top (negative: above it).
  offset: number;
}
