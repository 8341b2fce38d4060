// An answer's Markdown cut into top-level blocks, so that a streaming reply
// renders only its last, open block again: the blocks before it are done
// and keep their HTML. Cuts are made only where Markdown cannot join the
// two sides: at a blank line outside a fenced code block, before a line
// that starts a new paragraph-like block at the margin (not indented, not a
// list item or a quote that could continue the one before).
//
//   splitBlocks("# a\n\ntexto\n\n```\nx\n\ny\n```\n")
//   // ["# a\n\n", "texto\n\n", "```\nx\n\ny\n```\n"]

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
// Lines that may carry on the block before them across a blank line.
const CONTINUES = /^(\s|[-*+](\s|$)|\d{1,9}[.)](\s|$)|>|\[[^\]]*\]:)/;

// Where each line of `text` starts, from `from` on.
function cutsIn(text: string, from: number): number[] {
  const cuts: number[] = [];
  let fence: string | null = null;
  let blank = false;
  let at = from;
  while (at < text.length) {
    const end = text.indexOf("\n", at);
    const next = end < 0 ? text.length : end + 1;
    // A line without its end may still grow: no cut before it is decided by it.
    if (end < 0) break;
    const line = text.slice(at, end);
    const opened = FENCE.exec(line);
    if (fence !== null) {
      if (opened && opened[1][0] === fence[0] && opened[1].length >= fence.length && line.trim() === opened[1]) fence = null;
    } else {
      if (blank && line.trim() !== "" && !CONTINUES.test(line)) cuts.push(at);
      if (opened) fence = opened[1];
    }
    blank = fence === null && line.trim() === "";
    at = next;
  }
  return cuts;
}

export interface Blocks {
  text: string;
  blocks: string[];
}

// The blocks of `text`; with the blocks of an earlier text it starts with,
// only the last of those is looked at again.
export function splitBlocks(text: string, earlier?: Blocks): Blocks {
  let done: string[] = [];
  let from = 0;
  if (earlier && earlier.blocks.length > 1 && text.startsWith(earlier.text)) {
    done = earlier.blocks.slice(0, -1);
    from = earlier.text.length - earlier.blocks[earlier.blocks.length - 1].length;
  }
  const blocks = [...done];
  let start = from;
  for (const cut of cutsIn(text, from)) {
    blocks.push(text.slice(start, cut));
    start = cut;
  }
  blocks.push(text.slice(start));
  return { text, blocks };
}
