// The terminals' colours in each theme: the ground and text of the page's
// code blocks and sixteen ANSI colours chosen against that ground (the eight
// plain ones at 4.5:1 or more, the bright ones at 3:1 or more; the theme
// test checks both). xterm.js's own palette is drawn for a black ground, and
// on a light one common `ls` output reads at under 2:1.
export interface TerminalColours {
  background: string;
  foreground: string;
  cursor: string;
  cursorAccent: string;
  selectionBackground: string;
  selectionForeground: string;
  // black, red, green, yellow, blue, magenta, cyan, white, then the bright ones.
  ansi: string[];
}

export const ANSI_NAMES = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"] as const;

export const TERMINAL_COLOURS: Record<"light" | "dark", TerminalColours> = {
  light: {
    background: "#ffffff",
    foreground: "#172033",
    cursor: "#172033",
    cursorAccent: "#ffffff",
    selectionBackground: "#c7d4f5",
    selectionForeground: "#172033",
    ansi: [
      "#1f2328", "#b42318", "#1a7f37", "#7d5600", "#0550ae", "#8239d0", "#0b6e7d", "#57606a",
      "#6e7781", "#cf222e", "#2a8a45", "#8f6300", "#2f6fd6", "#a04be0", "#1b7c83", "#7d8590",
    ],
  },
  dark: {
    background: "#10141b",
    foreground: "#e3e8f2",
    cursor: "#e3e8f2",
    cursorAccent: "#10141b",
    selectionBackground: "#2f4270",
    selectionForeground: "#e3e8f2",
    ansi: [
      "#8b949e", "#ff7b72", "#3fb950", "#d29922", "#58a6ff", "#bc8cff", "#39c5cf", "#c9d1d9",
      "#6e7681", "#ffa198", "#56d364", "#e3b341", "#79c0ff", "#d2a8ff", "#56d4dd", "#f0f6fc",
    ],
  },
};

// The colours as xterm.js takes them.
export function xtermTheme(colours: TerminalColours): Record<string, string> {
  const theme: Record<string, string> = {
    background: colours.background,
    foreground: colours.foreground,
    cursor: colours.cursor,
    cursorAccent: colours.cursorAccent,
    selectionBackground: colours.selectionBackground,
    selectionForeground: colours.selectionForeground,
  };
  ANSI_NAMES.forEach((name, i) => {
    theme[name] = colours.ansi[i];
    theme[`bright${name[0].toUpperCase()}${name.slice(1)}`] = colours.ansi[i + 8];
  });
  return theme;
}
