import { describe, expect, it } from "vitest";
import { foldLines, lineDiff, toolDiff, toolResultText, toolTarget } from "./tools";

describe("what a tool run acted on", () => {
  const cases: [unknown, string | null][] = [
    [{ command: "ls -la", timeout: 30 }, "ls -la"],
    [{ command: "  npm test\n  echo fim " }, "npm test …"],
    [{ path: "src/a.ts", oldText: "x", newText: "y" }, "src/a.ts"],
    [{ file_path: "/tmp/b.txt", content: "…" }, "/tmp/b.txt"],
    [{ pattern: "TODO", path: "" }, "TODO"],
    [{ limit: 3, somethingElse: "valor" }, "valor"],
    [{ n: 1 }, null],
    [null, null],
    [{ command: "x".repeat(400) }, "x".repeat(159) + "…"],
  ];
  for (const [args, target] of cases) it(JSON.stringify(args).slice(0, 60), () => expect(toolTarget(args)).toBe(target));
});

describe("a tool's result as text", () => {
  const cases: [string, unknown, string | null][] = [
    ["content blocks keep their newlines", { content: [{ type: "text", text: "a\nb" }, { type: "text", text: "c" }] }, "a\nb\nc"],
    ["a plain string", "saída", "saída"],
    ["a bare list of blocks", [{ type: "text", text: "x" }], "x"],
    ["an image block", { content: [{ type: "image", data: "…" }] }, "[imagem]"],
    ["another shape stays raw", { content: [{ type: "resource", uri: "x" }] }, null],
    ["a number stays raw", 42, null],
  ];
  for (const [name, result, text] of cases) it(name, () => expect(toolResultText(result)).toBe(text));
});

describe("an edit as a diff", () => {
  it("diffs old and new text by lines", () => {
    expect(toolDiff({ path: "a", oldText: "um\ndois\ntrês", newText: "um\n2\ntrês" }, null)).toEqual([
      { sign: " ", text: "um" },
      { sign: "-", text: "dois" },
      { sign: "+", text: "2" },
      { sign: " ", text: "três" },
    ]);
  });
  it("takes the diff the tool reported first", () => {
    const result = { content: [], details: { diff: "--- a\n+++ b\n@@ -1 +1 @@\n-velho\n+novo\n" } };
    expect(toolDiff({ path: "a", oldText: "x", newText: "y" }, result)).toEqual([
      { sign: "@", text: "@@ -1 +1 @@" },
      { sign: "-", text: "velho" },
      { sign: "+", text: "novo" },
    ]);
  });
  it("reads the other spellings and a list of edits", () => {
    expect(toolDiff({ old_string: "a", new_string: "b" }, null)).toHaveLength(2);
    expect(toolDiff({ edits: [{ oldText: "a", newText: "b" }, { oldText: "c", newText: "c" }] }, null)).toEqual([
      { sign: "-", text: "a" },
      { sign: "+", text: "b" },
      { sign: "@", text: "…" },
      { sign: " ", text: "c" },
    ]);
  });
  it("gives all the parts of an edit one comparison budget", () => {
    // Each part alone is within the budget; the second one would pass it.
    const lines = (n: number, tag: string) => Array.from({ length: n }, (_, i) => (i % 2 ? `${tag}${i}` : `igual${i}`)).join("\n");
    const part = { oldText: lines(400, "a"), newText: lines(400, "b") };
    const diff = toolDiff({ edits: [part, part] }, null)!;
    const second = diff.slice(diff.findIndex((l) => l.sign === "@") + 1);
    expect(diff.slice(0, 3).map((l) => l.sign)).toEqual([" ", "-", "+"]);
    expect(second.map((l) => l.sign)).toEqual([...Array(400).fill("-"), ...Array(400).fill("+")]);
  });
  it("has none for a command", () => expect(toolDiff({ command: "ls" }, { content: [] })).toBeNull());
  it("keeps a pure addition whole", () => expect(lineDiff("", "a\nb")).toEqual([{ sign: "+", text: "a" }, { sign: "+", text: "b" }]));
});

describe("folding long output", () => {
  it("keeps short output whole", () => expect(foldLines("a\nb", 30)).toEqual({ shown: "a\nb", hidden: 0 }));
  it("folds what goes well past the limit", () => {
    const text = Array.from({ length: 100 }, (_, i) => `linha ${i}`).join("\n");
    const folded = foldLines(text, 30);
    expect(folded.hidden).toBe(70);
    expect(folded.shown.split("\n")).toHaveLength(30);
  });
});
