// Panel sizes and other view preferences, kept in the page's own storage
// (never in the catalog), so they survive restarts of the window.
import { signal } from "@preact/signals";
import { flag, orNull, record, size, text, type Shape } from "./stored";

const PREFIX = "tarvo.layout.";

function read<T>(key: string, fallback: T, shape: Shape<T>): T {
  try {
    const raw = localStorage.getItem(PREFIX + key);
    return raw === null ? fallback : (shape(JSON.parse(raw)) ?? fallback);
  } catch {
    return fallback;
  }
}

export function persistedValue<T>(key: string, fallback: T, shape: Shape<T>) {
  const value = signal<T>(read(key, fallback, shape));
  value.subscribe((v) => {
    try {
      localStorage.setItem(PREFIX + key, JSON.stringify(v));
    } catch {
      // Storage full or unavailable: the preference lasts for this run only.
    }
  });
  return value;
}

// The bounds are those of the splitters in App.
export const sidebarWidth = persistedValue("sidebarWidth", 300, size(220, 600));
export const panelWidth = persistedValue("panelWidth", 380, size(260, 800));
export const agentBinary = persistedValue("agentBinary", "", text);
// The user has chosen the agent's memory here before (the agent then keeps
// "off" when that was the choice).
export const memoryChoiceMade = persistedValue("memoryChoiceMade", false, flag);
export const chosenModel = persistedValue<{ provider: string; id: string } | null>("model", null, orNull(record({ provider: text, id: text })));

export function clampWidth(width: number, min: number, max: number): number {
  return Math.max(min, Math.min(max, Math.round(width)));
}

// Below this width the side panel lies over the chat and the sidebar folds
// into a toggle.
export const NARROW_BELOW = 1200;
export const narrow = signal(typeof window !== "undefined" && window.innerWidth < NARROW_BELOW);
// The folded sidebar, shown over the chat (narrow windows only).
export const sidebarShown = signal(false);
if (typeof window !== "undefined" && typeof window.matchMedia === "function") {
  const query = window.matchMedia(`(max-width: ${NARROW_BELOW - 0.02}px)`);
  narrow.value = query.matches;
  query.addEventListener?.("change", (e) => {
    narrow.value = e.matches;
    if (!e.matches) sidebarShown.value = false;
  });
}
