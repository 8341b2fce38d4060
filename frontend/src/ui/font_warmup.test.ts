// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { fontsOf, warmUpFonts } from "./font_warmup";

const BASE = { family: "Body", size: "14px", weight: "normal", style: "normal" };

function sheetOf(css: string): CSSStyleSheet {
  const style = document.createElement("style");
  style.textContent = css;
  document.head.appendChild(style);
  return style.sheet as CSSStyleSheet;
}

afterEach(() => {
  document.head.innerHTML = "";
  document.body.innerHTML = "";
  vi.useRealTimers();
});

describe("the fonts looked up ahead", () => {
  it.each([
    ["a rule's size, with the page's family and weight", ".row { font-size: 13px; }", "normal normal 13px Body"],
    ["a rule's family and weight", ".name { font-family: Mono; font-weight: 600; }", "normal 600 14px Mono"],
    ["a heading sized by a rule is still bold", ".first-run h3 { font-size: 15px; }", "normal bold 15px Body"],
    ["a rule inside a media query", "@media (min-width: 1px) { .tab { font-size: 11px; } }", "normal normal 11px Body"],
    ["a size in ems is left to the page's size", ".big { font-size: 2em; font-style: italic; }", "italic normal 14px Body"],
    ["the browser's own headings", "", "normal bold 16.38px Body"],
  ])("%s", (_, css, font) => {
    expect(fontsOf([sheetOf(css)], BASE)).toContain(font);
  });

  it("names each font once and skips rules that set none", () => {
    const fonts = fontsOf([sheetOf(".a { font-size: 12px; } .b { font-size: 12px; color: red; } .c { margin: 0; } button { font: inherit; } .d { font-weight: var(--w); }")], BASE);
    expect(fonts.filter((f) => f === "normal normal 12px Body")).toHaveLength(1);
    expect(fonts).toHaveLength(6); // the page's, its four defaults and 12px
  });

  it("draws each once, out of sight, after the start, and leaves nothing behind", () => {
    vi.useFakeTimers();
    sheetOf(":root { font-family: Body; font-size: 14px; } .a { font-size: 12px; }");
    const added = new MutationObserver(() => {});
    added.observe(document.body, { childList: true });
    warmUpFonts(document);
    expect(document.body.children).toHaveLength(0); // nothing at the start itself
    vi.runAllTimers();
    const host = added.takeRecords()[0]?.addedNodes[0] as HTMLElement;
    expect(host.getAttribute("aria-hidden")).toBe("true");
    expect(host.style.visibility).toBe("hidden");
    // The page's font, the browser's four and the rule's, each drawn once.
    expect([...host.children].map((line) => (line as HTMLElement).style.font)).toEqual(["14px Body", "bold 21px Body", "bold 16.38px Body", "bold 14px Body", "italic 14px Body", "12px Body"]);
    expect(document.body.children).toHaveLength(0);
  });

  it("waits while the user clicks or types", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    sheetOf(".a { font-size: 12px; }");
    warmUpFonts(document);
    vi.advanceTimersByTime(250);
    document.dispatchEvent(new MouseEvent("click"));
    vi.advanceTimersByTime(100); // past the start, within the quiet time
    const host = document.body.lastElementChild as HTMLElement;
    expect(host.children).toHaveLength(0);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    vi.advanceTimersByTime(250);
    expect(host.children).toHaveLength(0);
    vi.advanceTimersByTime(400);
    expect(host.isConnected).toBe(false);
    expect(host.children.length).toBeGreaterThan(0);
  });
});
