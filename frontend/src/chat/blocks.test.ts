import MarkdownIt from "markdown-it";
import { describe, expect, it } from "vitest";
import { splitBlocks } from "./blocks";

const md = new MarkdownIt({ html: false, linkify: true });

describe("an answer's blocks", () => {
  const cases: [string, string[]][] = [
    ["# a\n\ntexto\n\n```\nx\n\ny\n```\n", ["# a\n\n", "texto\n\n", "```\nx\n\ny\n```\n"]],
    // A list, loose or not, a quote and indented lines stay whole.
    ["- a\n\n- b\n\n  mais\n\nfim\n", ["- a\n\n- b\n\n  mais\n\n", "fim\n"]],
    ["1. a\n\n2) b\n\n> c\n\n> d\n\n    code\n", ["1. a\n\n2) b\n\n> c\n\n> d\n\n    code\n"]],
    // A fence of tildes is closed only by tildes, at least as many.
    ["~~~~\na\n\n```\n\n~~~\n\nb\n~~~~\n\nc\n", ["~~~~\na\n\n```\n\n~~~\n\nb\n~~~~\n\n", "c\n"]],
    // An open fence holds everything after it.
    ["x\n\n```ts\na\n\nb", ["x\n\n", "```ts\na\n\nb"]],
    // A line still arriving ("-" may become a list item) decides nothing.
    ["- a\n\n-", ["- a\n\n-"]],
    ["a\n\nb", ["a\n\nb"]],
    ["a\n\n", ["a\n\n"]],
    ["", [""]],
  ];
  for (const [text, blocks] of cases) {
    it(JSON.stringify(text), () => {
      expect(splitBlocks(text).blocks).toEqual(blocks);
    });
  }

  it("renders as the whole text does", () => {
    const text = "# Título\n\nUm parágrafo com **negrito**.\n\n1. um\n2. dois\n\n3. três\n\n```js\nconst a = 1;\n\nconst b = 2;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n> citação\n\n---\n\nfim\n";
    expect(splitBlocks(text).blocks.map((b) => md.render(b)).join("")).toBe(md.render(text));
  });

  it("grows as the text streams in, keeping the finished blocks and giving the same cut", () => {
    const text = "# a\n\npar um\n\n```\nx\n\n```\n\n- l\n\n- m\n\nfinal de tudo\n";
    let blocks = splitBlocks("");
    for (let i = 1; i <= text.length; ++i) {
      const next = splitBlocks(text.slice(0, i), blocks);
      for (let b = 0; b < blocks.blocks.length - 1; ++b) expect(next.blocks[b]).toBe(blocks.blocks[b]);
      expect(next.blocks).toEqual(splitBlocks(text.slice(0, i)).blocks);
      blocks = next;
    }
    expect(blocks.blocks.join("")).toBe(text);
  });

  it("starts again when the text is not a continuation", () => {
    const first = splitBlocks("a\n\nb\n\nc");
    expect(splitBlocks("z\n\nb\n", first).blocks).toEqual(["z\n\n", "b\n"]);
  });
});
