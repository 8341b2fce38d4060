// @vitest-environment jsdom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { Markdown } from "./Conversation";
import { loadFormatter } from "./formatter";
import { resetRenderedHtml } from "./markdown_later";

const line = (i: number) => `Linha ${i + 1}: texto **forte** da resposta.`;
const reply = (count: number) => Array.from({ length: count }, (_, i) => line(i)).join("\n\n") + "\n\n";

function paragraphs(root: HTMLElement): string[] {
  return [...root.querySelectorAll(".markdown p")].map((p) => p.textContent ?? "");
}

describe("a streaming answer's Markdown", () => {
  const root = document.createElement("div");
  document.body.append(root);
  beforeAll(async () => {
    await loadFormatter();
  });
  afterEach(() => {
    render(null, root);
    resetRenderedHtml();
  });

  it("keeps the finished blocks' elements while it grows, in order, and all of them at its end", () => {
    // Drawn first while it is one open block (a finished answer that comes
    // on screen shows plain text before its formatting).
    act(() => render(<Markdown text={reply(1)} streaming={true} />, root));
    act(() => render(<Markdown text={reply(70)} streaming={true} />, root));
    const early = root.querySelectorAll(".markdown p")[5];
    expect(early.textContent).toBe("Linha 6: texto forte da resposta.");
    for (const count of [71, 100, 130]) act(() => render(<Markdown text={reply(count)} streaming={true} />, root));
    // Drawn once: the paragraph is the same element after the growth.
    expect(root.querySelectorAll(".markdown p")[5]).toBe(early);
    const streamed = paragraphs(root);
    expect(streamed).toEqual(Array.from({ length: 130 }, (_, i) => line(i).replace(/\*\*/g, "")));
    act(() => render(<Markdown text={reply(130) + "Fim."} streaming={false} />, root));
    const ended = paragraphs(root);
    expect(ended.length).toBe(131);
    expect(ended[130]).toBe("Fim.");
    expect(ended.slice(0, 130)).toEqual(streamed);
  });

  it("draws again the finished blocks whose final text differs from what streamed", () => {
    act(() => render(<Markdown text={reply(1)} streaming={true} />, root));
    act(() => render(<Markdown text={reply(80)} streaming={true} />, root));
    const final = reply(80).replace("Linha 3:", "Linha três:");
    act(() => render(<Markdown text={final} streaming={false} />, root));
    const ended = paragraphs(root);
    expect(ended.length).toBe(80);
    expect(ended.filter((p, i) => p !== line(i).replace(/\*\*/g, ""))).toEqual(["Linha três: texto forte da resposta."]);
  });
});
