// Light or dark: the user's choice in Settings (Sistema, Claro, Escuro),
// kept in the page's storage, over what the desktop prefers. "Sistema"
// follows the desktop: the window says when it is dark, and otherwise the
// page's own prefers-color-scheme query decides.
import { effect, signal } from "@preact/signals";
import { persistedValue } from "./layout";
import { oneOf } from "./stored";

export type ThemeChoice = "system" | "light" | "dark";

export const THEME_CHOICES: [ThemeChoice, string][] = [
  ["system", "Sistema"],
  ["light", "Claro"],
  ["dark", "Escuro"],
];

export const themeChoice = persistedValue<ThemeChoice>("theme", "system", oneOf("system", "light", "dark"));
// What the window answered for the desktop's theme (null until it has).
export const desktopTheme = signal<"light" | "dark" | null>(null);

// The page's data-theme: null leaves it to the style sheet's
// prefers-color-scheme query.
export function themeAttribute(choice: ThemeChoice, desktop: "light" | "dark" | null): "light" | "dark" | null {
  if (choice !== "system") return choice;
  return desktop === "dark" ? "dark" : null;
}

// Whether the page is drawn dark now (for what draws its own colours, a
// terminal).
export function drawnDark(): boolean {
  const chosen = document.documentElement.dataset.theme;
  if (chosen) return chosen === "dark";
  return typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: dark)").matches;
}

// Calls `follow` with drawnDark() now and whenever the page's theme changes
// (the choice, the desktop's preference); answers the way to stop.
export function watchDrawnDark(follow: (dark: boolean) => void): () => void {
  let last = drawnDark();
  follow(last);
  const check = () => {
    const now = drawnDark();
    if (now !== last) follow((last = now));
  };
  const observer = new MutationObserver(check);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
  const query = typeof matchMedia === "function" ? matchMedia("(prefers-color-scheme: dark)") : null;
  query?.addEventListener("change", check);
  return () => {
    observer.disconnect();
    query?.removeEventListener("change", check);
  };
}

if (typeof document !== "undefined") {
  effect(() => {
    const value = themeAttribute(themeChoice.value, desktopTheme.value);
    if (value) document.documentElement.dataset.theme = value;
    else delete document.documentElement.dataset.theme;
  });
}
