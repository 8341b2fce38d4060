// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { renderMarkdown, renderMarkdownMany } from "./markdown";

const texts = [
  "Linha **forte** com `código` e _ênfase_.\n\n",
  "```ts\nexport const a = 1 < 2 && \"x\";\n```\n",
  "- um\n- dois\n\n  continuação\n",
  "> citação com [link](https://exemplo.com) e https://tarvo.dev\n",
  "<script>alert(1)</script> <img src=x onerror=alert(1)>\n",
  "[perigo](javascript:alert(1)) e <a href=\"javascript:x\">a</a>\n",
  "| a | b |\n|---|---|\n| 1 | 2 |\n",
  "",
  "</div><div>fora</div>\n",
  "# Título\n\n---\n",
];

describe("Markdown of many texts at once", () => {
  it("gives each text what it gets alone, in order", () => {
    expect(renderMarkdownMany(texts)).toEqual(texts.map(renderMarkdown));
    expect(renderMarkdownMany(texts.slice(0, 1))).toEqual([renderMarkdown(texts[0])]);
    expect(renderMarkdownMany([])).toEqual([]);
  });

  it("keeps the sanitising: no script, no handler, no script link", () => {
    const box = document.createElement("div");
    box.innerHTML = renderMarkdownMany(texts).join("");
    expect(box.querySelectorAll("script, img, [onerror]").length).toBe(0);
    expect([...box.querySelectorAll("a")].map((a) => a.getAttribute("href"))).toEqual(["https://exemplo.com", "https://tarvo.dev"]);
  });
});
