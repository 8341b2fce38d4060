// Every text colour of the page's theme against the backgrounds it is drawn
// on, in both themes: at least 4.5:1 (WCAG AA for normal text). The dark
// theme's two blocks (the desktop's preference and the explicit choice) stay
// alike, every custom property a style sheet reads is defined by the theme,
// and no rule outside the theme writes a text colour of its own.
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { TOKEN_COLOURS } from "./editor/highlight";
import { TERMINAL_COLOURS } from "./terminal/palette";

const root = path.dirname(fileURLToPath(import.meta.url));

function styleSheets(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const file = path.join(folder, name);
    if (statSync(file).isDirectory()) return styleSheets(file);
    return name.endsWith(".css") ? [file] : [];
  });
}

const sheets = styleSheets(root);
const css = sheets.map((file) => readFileSync(file, "utf8")).join("\n");

function block(opening: string): Record<string, string> {
  const at = css.indexOf(opening);
  if (at < 0) throw new Error(`no block ${opening}`);
  const body = css.slice(at + opening.length, css.indexOf("}", at));
  return Object.fromEntries([...body.matchAll(/--([\w-]+):\s*(#[0-9a-fA-F]{6})\s*;/g)].map((m) => [m[1], m[2].toLowerCase()]));
}

function luminance(hex: string): number {
  const n = parseInt(hex.slice(1), 16);
  const [r, g, b] = [n >> 16, (n >> 8) & 255, n & 255].map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Text colour, background: every pair the page draws.
const PAIRS: [string, string][] = [
  ...["ground", "panel", "raised", "user", "code", "warn-bg", "add-bg", "del-bg"].map((bg): [string, string] => ["ink", bg]),
  ...["ground", "panel", "raised", "user", "code"].map((bg): [string, string] => ["muted", bg]),
  ["accent", "ground"],
  ["accent", "panel"],
  ["accent", "raised"],
  ["accent-ink", "accent-bg"],
  ["danger-ink", "danger-bg"],
  ...["chip-ok", "chip-bad", "chip-warn", "chip-wait", "chip-busy"].map((bg): [string, string] => ["chip-ink", bg]),
  ["bad", "ground"],
  ["bad", "panel"],
  ["bad", "raised"],
  ["bad", "bad-bg"],
  ["danger", "ground"],
  ["danger", "panel"],
  ["danger", "raised"],
  ["danger", "code"],
  ["warn", "ground"],
  ["warn", "panel"],
  ["warn", "raised"],
  ["warn", "warn-bg"],
  ["ok", "ground"],
  ["ok", "panel"],
  ["ok", "raised"],
  ["ok", "code"],
  ...["keyword", "string", "number", "comment", "title"].map((k): [string, string] => [`hl-${k}`, "code"]),
  // The editor draws its tokens on the panel.
  ...TOKEN_COLOURS.map(({ colour }): [string, string] => [colour, "panel"]),
];

const light = block(":root {");
const darkChoice = block(':root[data-theme="dark"] {');
const darkDesktop = block(':root:not([data-theme="light"]) {');
const themes: [string, Record<string, string>][] = [
  ["light", light],
  ["dark", { ...light, ...darkChoice }],
];

describe("the theme's contrast", () => {
  for (const [name, theme] of themes) {
    it(`${name}: every text pair at 4.5:1 or more`, () => {
      const low = PAIRS.flatMap(([fg, bg]) => {
        expect(theme[fg], `--${fg}`).toBeDefined();
        expect(theme[bg], `--${bg}`).toBeDefined();
        const ratio = contrast(theme[fg], theme[bg]);
        return ratio < 4.5 ? [`--${fg} on --${bg}: ${ratio.toFixed(2)}:1`] : [];
      });
      expect(low).toEqual([]);
    });
  }

  it("the desktop's dark and the chosen dark are the same colours", () => expect(darkDesktop).toEqual(darkChoice));

  it("reads both style sheets at least", () => expect(sheets.map((f) => path.basename(f)).sort()).toEqual(expect.arrayContaining(["manager.css", "styles.css"])));

  it("every custom property a style sheet reads is defined by the theme", () => {
    const used = new Set([...css.matchAll(/var\(\s*--([\w-]+)/g)].map((m) => m[1]));
    const defined = new Set(Object.keys(light));
    expect([...used].filter((name) => !defined.has(name)).map((name) => `--${name}`)).toEqual([]);
  });

  it("the dark theme defines nothing the light one does not", () => {
    expect(Object.keys(darkChoice).filter((name) => !(name in light))).toEqual([]);
  });

  it("no rule writes a text colour outside the theme", () => {
    const rules = css.replace(/:root[^{]*\{[^}]*\}/g, "");
    expect([...rules.matchAll(/(?<![-\w])color:\s*(#[0-9a-fA-F]{3,6}|rgb[^;]*)/g)].map((m) => m[0])).toEqual([]);
  });

  it("placeholders are drawn in the muted text colour", () => {
    expect(css).toMatch(/(^|\n)::placeholder \{ color: var\(--muted\); opacity: 1; \}/);
  });

  it("the editor's token colours are the theme's own", () => {
    for (const { colour } of TOKEN_COLOURS) expect(light[colour], `--${colour}`).toBeDefined();
  });

  for (const [name, colours] of Object.entries(TERMINAL_COLOURS)) {
    it(`${name}: the terminal's text at 4.5:1, its bright colours at 3:1`, () => {
      const low = colours.ansi.flatMap((colour, i) => {
        const ratio = contrast(colour, colours.background);
        return ratio < (i >= 8 ? 3 : 4.5) ? [`ANSI ${i} ${colour}: ${ratio.toFixed(2)}:1`] : [];
      });
      expect([...low, ...(contrast(colours.foreground, colours.background) < 4.5 ? ["foreground"] : []), ...(contrast(colours.selectionForeground, colours.selectionBackground) < 4.5 ? ["selection"] : [])]).toEqual([]);
      expect(colours.ansi).toHaveLength(16);
    });
  }

  it("the terminal's ground is the code blocks' ground of its theme", () => {
    expect([TERMINAL_COLOURS.light.background, TERMINAL_COLOURS.dark.background]).toEqual([light.panel, darkChoice.code]);
  });

  it("measures a known pair", () => expect(contrast("#ffffff", "#000000")).toBeCloseTo(21));
});
