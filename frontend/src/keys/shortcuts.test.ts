import { describe, expect, it } from "vitest";
import { PANEL_TABS, panelKeyText, shortcutOf, SHORTCUT_LIST, type KeyPress } from "./shortcuts";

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
    // ABNT2: the same key types ', and ` is a dead key.
    [{ key: "'", code: "Backquote", ctrlKey: true }, "terminal"],
    [{ key: "Dead", code: "BracketLeft", ctrlKey: true }, null],
    [{ key: "1", altKey: true }, "panel:files"],
    [{ key: "2", altKey: true }, "panel:git"],
    [{ key: "7", altKey: true }, "panel:log"],
    [{ key: "8", altKey: true }, "panel:graph"],
    [{ key: "9", altKey: true }, "panel:quality"],
    [{ key: "0", altKey: true }, "panel:map"],
    [{ key: "-", altKey: true }, "panel:browser"],
    // A layout whose Alt gives other characters: the key's place decides.
    [{ key: "º", code: "Digit0", altKey: true }, "panel:map"],
    [{ key: "–", code: "Minus", altKey: true }, "panel:browser"],
    [{ key: "=", code: "Equal", altKey: true }, null],
    [{ key: "-", altKey: true, ctrlKey: true }, null],
    [{ key: "1", altKey: true, ctrlKey: true }, null],
    [{ key: "F6" }, "question"],
    [{ key: "F6", shiftKey: true }, null],
    [{ key: "k" }, null],
    [{ key: "Escape" }, null],
  ];
  for (const [press, shortcut] of cases) it(JSON.stringify(press), () => expect(shortcutOf(press)).toBe(shortcut));

  it("lists the question's key and every side-panel tab with a key that can be typed; Esc stops no agent", () => {
    const keys = SHORTCUT_LIST.map(([k]) => k);
    expect(keys).toContain("F6");
    expect(SHORTCUT_LIST.filter(([, what]) => /turno|agente/i.test(what)).map(([k]) => k)).toEqual(["F6"]);
    const shown = PANEL_TABS.map(([id]) => panelKeyText(id));
    expect(shown).toEqual(["Alt+1", "Alt+2", "Alt+3", "Alt+4", "Alt+5", "Alt+6", "Alt+7", "Alt+8", "Alt+9", "Alt+0", "Alt+-"]);
    for (const key of shown) expect(keys).toContain(key);
    // Every shown key is one key press after Alt, and it shows its own tab.
    for (const [id] of PANEL_TABS) expect(shortcutOf({ key: panelKeyText(id).slice("Alt+".length), altKey: true })).toBe(`panel:${id}`);
  });
});
