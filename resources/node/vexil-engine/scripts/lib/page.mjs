// @ts-check
// The self-contained map page: assets/viewer.html with its placeholders
// filled in one pass (so that nothing inlined is ever read as a placeholder):
// the look-up code, the layout library, the font faces as data URLs, the
// model and the page extensions once each; the title, logo and tab icon
// wherever they occur. Inlined code cannot end its script element early.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";

import { fail } from "./common.mjs";

export const PLACEHOLDERS = Object.freeze({
  query: "/*@@VEXIL_QUERY@@*/",
  layout: "/*@@VEXIL_LAYOUT@@*/",
  fonts: "/*@@VEXIL_FONTS@@*/",
  model: "/*@@VEXIL_MODEL@@*/",
  ui: "/*@@VEXIL_UI@@*/",
  title: "@@VEXIL_TITLE@@",
  logo: "@@VEXIL_LOGO@@",
  favicon: "@@VEXIL_FAVICON@@",
});
const ONCE = new Set(["query", "layout", "fonts", "model", "ui"]);

const LATIN = "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD";
const LATIN_EXT = "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C4,U+2113,U+2C60-2C7F,U+A720-A7FF";
export const FONT_FILES = Object.freeze([
  ["Inter", "fonts/inter-latin-wght-normal.woff2", LATIN],
  ["Inter", "fonts/inter-latin-ext-wght-normal.woff2", LATIN_EXT],
  ["JetBrains Mono", "fonts/jetbrains-mono-latin-wght-normal.woff2", LATIN],
  ["JetBrains Mono", "fonts/jetbrains-mono-latin-ext-wght-normal.woff2", LATIN_EXT],
]);

/** Code safe to inline in a script element: "</script" cannot close it. */
export function inlineCode(/** @type {string} */ code) {
  return code.replace(/<\/(script)/gi, "<\\/$1");
}

/** The model as a script value: "</script", "<!--", U+2028 and U+2029 escaped. */
export function inlineModel(/** @type {unknown} */ model) {
  return JSON.stringify(model)
    .replace(/<\/(script)/gi, "<\\/$1")
    .replace(/<!--/g, "<\\u0021--")
    .replace(/\u2028/g, "\\u2028")
    .replace(/\u2029/g, "\\u2029");
}

/** Text for HTML content and attribute values. */
export function escapeHtml(/** @type {string} */ s) {
  return String(s).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c] ?? c);
}

const readAsset = (/** @type {string} */ file, /** @type {string} */ what) => {
  try {
    return readFileSync(file);
  } catch {
    return fail(what + " is missing at " + file + "; reinstall the Orvix engine.");
  }
};

/** The font faces: each family in latin and latin-ext, weights 100 to 900, as base64 data URLs. */
export function fontFaces(/** @type {string} */ vendorDir) {
  return FONT_FILES.map(([family, file, range]) => {
    const data = readAsset(path.join(vendorDir, file), "A font of the map page").toString("base64");
    return "@font-face{font-family:\"" + family + "\";font-style:normal;font-display:swap;font-weight:100 900;" +
      "src:url(data:font/woff2;base64," + data + ") format(\"woff2\");unicode-range:" + range + ";}";
  }).join("\n");
}

/** The page extensions in name order, each headed by its name. */
export function uiScripts(/** @type {string} */ uiDir) {
  let names = [];
  try {
    names = readdirSync(uiDir).filter((n) => n.endsWith(".js")).sort();
  } catch {}
  return names.map((n) => "/* ui/" + n + " */\n" + inlineCode(readFileSync(path.join(uiDir, n), "utf8"))).join("\n");
}

const svgUrl = (/** @type {Buffer} */ svg) => "data:image/svg+xml;base64," + svg.toString("base64");

/**
 * The page of one model.
 * @param {{ engineDir: string, model: any, projectName: string }} input
 * @returns {string}
 */
export function assemblePage(input) {
  const assets = path.join(input.engineDir, "assets");
  const template = readAsset(path.join(assets, "viewer.html"), "The page template").toString("utf8");
  /** @type {Record<string, () => string>} */
  const values = {
    query: () => inlineCode(readAsset(path.join(assets, "graph-query.js"), "The look-up code").toString("utf8")),
    layout: () => inlineCode(readAsset(path.join(assets, "vendor", "elk.bundled.js"), "The layout library (elk.bundled.js)").toString("utf8")),
    fonts: () => fontFaces(path.join(assets, "vendor")),
    model: () => inlineModel(input.model),
    ui: () => uiScripts(path.join(assets, "ui")),
    title: () => escapeHtml("Orvix · " + input.projectName),
    logo: () => svgUrl(readAsset(path.join(assets, "logo.svg"), "The logo")),
    favicon: () => svgUrl(readAsset(path.join(assets, "favicon.svg"), "The tab icon")),
  };
  /** @type {Record<string, string>} */
  const cache = {};
  const done = new Set();
  /** @type {Map<string, string>} */
  const byText = new Map(Object.entries(PLACEHOLDERS).map(([k, v]) => [v, k]));
  const pattern = new RegExp(Object.values(PLACEHOLDERS).map((p) => p.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&")).join("|"), "g");
  return template.replace(pattern, (m) => {
    const key = /** @type {string} */ (byText.get(m));
    if (ONCE.has(key)) {
      if (done.has(key)) return m;
      done.add(key);
    }
    cache[key] ??= values[key]();
    return cache[key];
  });
}
