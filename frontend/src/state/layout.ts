// Panel sizes and other view preferences, kept in the page's own storage
// (never in the catalog), so they survive restarts of the window.
import { signal } from "@preact/signals";

const PREFIX = "tarvo.layout.";

function read<T>(key: string, fallback: T): T {
  try {
    const raw = localStorage.getItem(PREFIX + key);
    return raw === null ? fallback : (JSON.parse(raw) as T);
  } catch {
    return fallback;
  }
}

function persisted<T>(key: string, fallback: T) {
  const value = signal<T>(read(key, fallback));
  value.subscribe((v) => {
    try {
      localStorage.setItem(PREFIX + key, JSON.stringify(v));
    } catch {
      // Storage full or unavailable: the preference lasts for this run only.
    }
  });
  return value;
}

export const sidebarWidth = persisted("sidebarWidth", 300);
export const panelWidth = persisted("panelWidth", 380);
export const agentBinary = persisted("agentBinary", "");
export const chosenModel = persisted<{ provider: string; id: string } | null>("model", null);

export function clampWidth(width: number, min: number, max: number): number {
  return Math.max(min, Math.min(max, Math.round(width)));
}
