import { describe, expect, it } from "vitest";
import { shortcutOf, SHORTCUT_LIST, type KeyPress } from "./shortcuts";

describe("which shortcut a key press is", () => {
  const cases: [KeyPress, string | null][] = [
    [{ key: "k", ctrlKey: true }, "search"],
    [{ key: "K", ctrlKey: true, shiftKey: true }, "search"],
    [{ key: "n", ctrlKey: true }, "new-session"],
    [{ key: "N", ctrlKey: true, shiftKey: true }, null],
    [{ key: "PageDown", ctrlKey: true }, "next-session"],
    [{ key: "PageUp", metaKey: true }, "previous-session"],
    [{ key: ",", ctrlKey: true }, "settings"],
    [{ key: "`", ctrlKey: true }, "terminal"],
    [{ key: "1", altKey: true }, "panel:files"],
    [{ key: "2", altKey: true }, "panel:git"],
    [{ key: "7", altKey: true }, "panel:log"],
    [{ key: "8", altKey: true }, null],
    [{ key: "1", altKey: true, ctrlKey: true }, null],
    [{ key: "k" }, null],
    [{ key: "Escape" }, null],
  ];
  for (const [press, shortcut] of cases) it(JSON.stringify(press), () => expect(shortcutOf(press)).toBe(shortcut));

  it("lists the stop and every side-panel tab", () => {
    const keys = SHORTCUT_LIST.map(([k]) => k);
    expect(keys).toContain("Esc (no chat)");
    for (let i = 1; i <= 7; ++i) expect(keys).toContain(`Alt+${i}`);
  });
});
