// A tool run as a person reads it: the command, file or main argument beside
// the tool's name, its result as text (newlines kept, long output folded),
// an edit as a diff. Only shapes that none of these fit are left to the raw
// JSON.
//
//   toolTarget("bash", { command: "ls -la" })            // "ls -la"
//   toolResultText({ content: [{ type: "text", text: "a\nb" }] })   // "a\nb"
//   toolDiff("edit", { path: "a.ts", oldText: "x", newText: "y" }, null)

export interface DiffLine {
  sign: " " | "+" | "-" | "@";
  text: string;
}

const TARGET_KEYS = ["command", "cmd", "script", "path", "file_path", "filePath", "target", "pattern", "query", "url", "name"];
const TARGET_LIMIT = 160;

function record(value: unknown): Record<string, unknown> | null {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function oneLine(text: string): string {
  const first = text.trim().split("\n")[0];
  const line = text.trim().includes("\n") ? `${first} …` : first;
  return line.length > TARGET_LIMIT ? `${line.slice(0, TARGET_LIMIT - 1)}…` : line;
}

// What the run acted on: its command, file or first text argument.
export function toolTarget(args: unknown): string | null {
  const a = record(args);
  if (!a) return typeof args === "string" && args.trim() ? oneLine(args) : null;
  for (const key of TARGET_KEYS) {
    const v = a[key];
    if (typeof v === "string" && v.trim()) return oneLine(v);
  }
  const first = Object.values(a).find((v) => typeof v === "string" && v.trim());
  return typeof first === "string" ? oneLine(first) : null;
}

// The text of a result: a string, content blocks of text, or a record that
// holds them under `content`; null for any other shape.
export function toolResultText(result: unknown): string | null {
  if (typeof result === "string") return result;
  const blocks = Array.isArray(result) ? result : record(result)?.content;
  if (typeof blocks === "string") return blocks;
  if (!Array.isArray(blocks) || blocks.length === 0) return null;
  const texts: string[] = [];
  for (const b of blocks) {
    const block = record(b);
    if (!block) return null;
    if (block.type === "text" && typeof block.text === "string") texts.push(block.text);
    else if (block.type === "image") texts.push("[imagem]");
    else return null;
  }
  return texts.join("\n");
}

// A unified diff's text as lines.
function unifiedLines(diff: string): DiffLine[] {
  return diff
    .replace(/\n$/, "")
    .split("\n")
    .filter((l) => !l.startsWith("+++") && !l.startsWith("---") && !l.startsWith("diff ") && !l.startsWith("index "))
    .map((l) => {
      const sign = l[0];
      if (sign === "+" || sign === "-") return { sign, text: l.slice(1) };
      if (sign === "@") return { sign: "@", text: l };
      return { sign: " ", text: sign === " " ? l.slice(1) : l };
    });
}

// Line comparisons one edit may cost the page, all its parts together.
const DIFF_BUDGET = 250_000;

// Old and new text as a line diff (longest common subsequence); texts whose
// comparison would pass the budget are shown as removed, then added.
// `spend` answers whether the comparisons may be made, and counts them.
export function lineDiff(before: string, after: string, spend = (cost: number) => cost <= DIFF_BUDGET): DiffLine[] {
  const a = before === "" ? [] : before.replace(/\n$/, "").split("\n");
  const b = after === "" ? [] : after.replace(/\n$/, "").split("\n");
  if (!spend(a.length * b.length)) return [...a.map((text) => ({ sign: "-" as const, text })), ...b.map((text) => ({ sign: "+" as const, text }))];
  const common: number[][] = Array.from({ length: a.length + 1 }, () => new Array<number>(b.length + 1).fill(0));
  for (let i = a.length - 1; i >= 0; --i) {
    for (let j = b.length - 1; j >= 0; --j) common[i][j] = a[i] === b[j] ? common[i + 1][j + 1] + 1 : Math.max(common[i + 1][j], common[i][j + 1]);
  }
  const lines: DiffLine[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) lines.push({ sign: " ", text: a[i++] }), j++;
    else if (i < a.length && (j === b.length || common[i + 1][j] >= common[i][j + 1])) lines.push({ sign: "-", text: a[i++] });
    else lines.push({ sign: "+", text: b[j++] });
  }
  return lines;
}

function pair(value: Record<string, unknown>): [string, string] | null {
  for (const [o, n] of [["oldText", "newText"], ["old_string", "new_string"], ["old_str", "new_str"]]) {
    if (typeof value[o] === "string" && typeof value[n] === "string") return [value[o] as string, value[n] as string];
  }
  return null;
}

// An edit as a diff: the diff the tool reported, or its old and new texts.
export function toolDiff(args: unknown, result: unknown): DiffLine[] | null {
  const details = record(record(result)?.details);
  if (typeof details?.diff === "string" && details.diff.trim()) return unifiedLines(details.diff);
  const a = record(args);
  if (!a) return null;
  const one = pair(a);
  if (one) return lineDiff(one[0], one[1]);
  if (Array.isArray(a.edits)) {
    const parts = a.edits.map((e) => record(e)).map((e) => (e ? pair(e) : null));
    if (parts.length > 0 && parts.every((p) => p !== null)) {
      // One budget for every part: many parts each under it could add up
      // to a diff that holds the page for seconds.
      let left = DIFF_BUDGET;
      const spend = (cost: number) => cost <= left && ((left -= cost), true);
      return parts.flatMap((p, i) => [...(i > 0 ? [{ sign: "@" as const, text: "…" }] : []), ...lineDiff(p![0], p![1], spend)]);
    }
  }
  return null;
}

// The first `limit` lines of a long text, and how many more there are.
export function foldLines(text: string, limit = 30): { shown: string; hidden: number } {
  const lines = text.split("\n");
  if (lines.length <= limit + 5) return { shown: text, hidden: 0 };
  return { shown: lines.slice(0, limit).join("\n"), hidden: lines.length - limit };
}
