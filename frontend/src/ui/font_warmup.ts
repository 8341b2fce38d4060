// The first text drawn in a font the page has not drawn yet (another size,
// weight or family) makes WebKit look that font up through fontconfig, about
// 10 ms each on a busy machine: the tree's first opening paid for two, its
// rows' size and its heading. The fonts the stylesheet names are looked up
// ahead soon after the start, so that no first opening of a panel or a
// dialog waits for them.

// Text with the symbols panels draw, so that the fonts that stand in for a
// symbol the main font lacks are found ahead too.
const SAMPLE = "Aa 0 ⋯ ▸ ▾ ≡ × ✓";

// Headings and strong text are bold unless a rule says otherwise.
const BOLD = /(^|[\s>+~])(h[1-6]|strong|b|th)([.:[#][^\s>+~]*)?$/;

// The browser's own: h2, h3, strong, em.
const DEFAULTS: Partial<Font>[] = [{ size: 1.5, weight: "bold" }, { size: 1.17, weight: "bold" }, { weight: "bold" }, { style: "italic" }];

interface Font {
  family: string;
  size: number | string; // a number is a multiple of the page's size
  weight: string;
  style: string;
}

function shorthand(font: Font, base: Font): string {
  const size = typeof font.size === "number" ? `${Math.round(font.size * parseFloat(String(base.size)) * 100) / 100}px` : font.size;
  return `${font.style} ${font.weight} ${size} ${font.family}`;
}

// A rule's own value, or "" where it takes the page's (inherit, a variable).
function own(value: string): string {
  return /^(inherit|initial|unset|revert|revert-layer)$|var\(/.test(value.trim()) ? "" : value;
}

function eachStyleRule(rules: CSSRuleList, visit: (rule: CSSStyleRule) => void): void {
  for (const rule of Array.from(rules)) {
    if ("selectorText" in rule) visit(rule as CSSStyleRule);
    else if ("cssRules" in rule) eachStyleRule((rule as CSSGroupingRule).cssRules, visit);
  }
}

// The fonts the rules name, as CSS font shorthands, each once. A rule's
// missing parts are the page's own; a size other than in pixels is left to
// the page's size.
export function fontsOf(sheets: Iterable<CSSStyleSheet>, base: Font): string[] {
  const found = new Set<string>([shorthand(base, base)]);
  for (const font of DEFAULTS) found.add(shorthand({ ...base, size: 1, ...font }, base));
  for (const sheet of sheets) {
    let rules: CSSRuleList;
    try {
      rules = sheet.cssRules;
    } catch {
      continue; // a sheet from elsewhere, which the page may not read
    }
    eachStyleRule(rules, (rule) => {
      const [fontFamily, fontSize, fontWeight, fontStyle] = [rule.style.fontFamily, rule.style.fontSize, rule.style.fontWeight, rule.style.fontStyle].map(own);
      if (!fontFamily && !fontSize && !fontWeight && !fontStyle) return;
      const bold = rule.selectorText.split(",").some((selector) => BOLD.test(selector.trim()));
      found.add(
        shorthand(
          {
            family: fontFamily || base.family,
            size: fontSize.endsWith("px") ? fontSize : base.size,
            weight: fontWeight || (bold ? "bold" : base.weight),
            style: fontStyle || base.style,
          },
          base,
        ),
      );
    });
  }
  return [...found];
}

// Begun once the start's own work has painted, in slices of a few
// milliseconds a frame apart, and held back while the user acts (a click or
// a key in the last QUIET_MS): each look-up holds the page for its
// milliseconds, which what the user asked for would otherwise wait for.
const START_AFTER_MS = 300;
const SLICE_MS = 8;
const BETWEEN_MS = 16;
const QUIET_MS = 300;

const ACTS = ["pointerdown", "click", "keydown"] as const;

export function warmUpFonts(doc: Document = document): void {
  let acted = -Infinity;
  const act = () => (acted = performance.now());
  for (const kind of ACTS) doc.addEventListener(kind, act, true);
  const quiet = () => performance.now() - acted >= QUIET_MS;
  const done = () => ACTS.forEach((kind) => doc.removeEventListener(kind, act, true));
  setTimeout(() => warmUpNow(doc, quiet, done), START_AFTER_MS);
}

function warmUpNow(doc: Document, quiet: () => boolean, done: () => void): void {
  const root = getComputedStyle(doc.documentElement);
  const fonts = fontsOf(Array.from(doc.styleSheets), { family: root.fontFamily, size: root.fontSize, weight: "normal", style: "normal" });
  const host = doc.createElement("div");
  host.setAttribute("aria-hidden", "true");
  host.style.cssText = "position:absolute;left:-10000px;top:0;visibility:hidden;white-space:nowrap;pointer-events:none";
  doc.body.appendChild(host);
  const slice = () => {
    if (!quiet()) {
      setTimeout(slice, QUIET_MS);
      return;
    }
    const began = performance.now();
    do {
      const font = fonts.shift();
      if (font === undefined) {
        host.remove();
        done();
        return;
      }
      const line = doc.createElement("span");
      line.style.font = font;
      line.textContent = SAMPLE;
      host.appendChild(line);
      void line.getBoundingClientRect(); // laid out now, so its font is looked up now
    } while (performance.now() - began < SLICE_MS);
    setTimeout(slice, BETWEEN_MS);
  };
  slice();
}
