// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { typingIn } from "./typing";

function made(html: string): Element {
  const host = document.createElement("div");
  host.innerHTML = html;
  document.body.append(host);
  return host.firstElementChild!;
}

describe("whether the user types in the focused element", () => {
  const cases: [string, boolean][] = [
    ["<textarea></textarea>", true],
    ["<textarea readonly></textarea>", false],
    ["<input>", true],
    ["<input type=search>", true],
    ["<input type=checkbox>", false],
    ["<input type=radio>", false],
    ["<input disabled>", false],
    ["<div contenteditable=true></div>", true],
    ["<button>Negar</button>", false],
    ["<select><option>a</option></select>", false],
  ];
  for (const [html, typing] of cases) it(html, () => expect(typingIn(made(html))).toBe(typing));
  it("nothing focused", () => expect(typingIn(null)).toBe(false));
});
