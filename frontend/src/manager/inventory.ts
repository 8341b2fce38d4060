// Import counts and the inventory's per-project summary in words.
import type { ImportResult, InventoryProject, InventoryRoots, ProjectInventory } from "../client/inventory_types";
import { countText } from "../text/format";

export function importText(result: ImportResult): string {
  const parts = [countText(result.imported, "nova", "novas"), countText(result.matched, "encontrada", "encontradas")];
  if (result.skipped > 0) parts.push(countText(result.skipped, "ignorada", "ignoradas"));
  if (result.malformed > 0) parts.push(countText(result.malformed, "linha malformada", "linhas malformadas"));
  if (result.duplicates > 0) parts.push(countText(result.duplicates, "duplicada", "duplicadas"));
  return `Sessões importadas: ${parts.join(", ")}.`;
}

// Sessions of one project counted per source, in first-seen order.
export function sessionsBySource(project: InventoryProject): [string, number][] {
  const counts = new Map<string, number>();
  for (const s of project.sessions) counts.set(s.agent, (counts.get(s.agent) ?? 0) + 1);
  return [...counts.entries()];
}

export const ROOT_KEYS: [keyof InventoryRoots, string][] = [
  ["vund", "Vund (pasta extra)"],
  ["claude", "Claude Code"],
  ["codex", "Codex"],
  ["antigravity", "Antigravity (conversas)"],
  ["antigravityState", "Antigravity (banco de estado)"],
];

// Only chosen folders travel; none chosen is no override at all.
export function rootsArgument(roots: InventoryRoots): InventoryRoots | null {
  const chosen = Object.fromEntries(Object.entries(roots).filter(([, v]) => typeof v === "string" && v.trim() !== ""));
  return Object.keys(chosen).length === 0 ? null : (chosen as InventoryRoots);
}

// The agent's extra root also goes to the import, so both look at the same files.
export function extraRoots(roots: InventoryRoots): string[] {
  return roots.vund && roots.vund.trim() !== "" ? [roots.vund.trim()] : [];
}

// The inventory's list as drawn: each remote's heading, then its folders.
export type InventoryRow = { kind: "group"; key: string; remote: string | null } | { kind: "project"; key: string; project: InventoryProject };

export function inventoryRows(inventory: ProjectInventory): InventoryRow[] {
  return inventory.groups.flatMap((g, i): InventoryRow[] => [
    { kind: "group", key: `g${i}`, remote: g.remote },
    ...g.projects.map((p): InventoryRow => ({ kind: "project", key: `p${i}:${p.path}`, project: p })),
  ]);
}
