// Pasted text as a terminal sends it. With the shell's bracketed paste mode
// on, xterm.js wraps a paste in ESC[200~ ... ESC[201~ so that the shell takes
// it as text, and leaves the text as it came: a paste holding the end marker
// would end the bracket early and have the shell run the rest as typed. So
// both markers (and their one-byte CSI forms) go, until none is left, since
// taking one out may join what was around it into another.
const MARKER = /(?:\x1b\[|\x9b)20[01]~/g;

export function pastable(text: string): string {
  for (let before = ""; before !== text; ) {
    before = text;
    text = text.replace(MARKER, "");
  }
  return text;
}
