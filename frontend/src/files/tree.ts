// The project tree as the panel shows it: folders are listed one level at a
// time (list_project_files) and only when opened; the rows on screen are the
// flattening of the opened folders, computed from the listings and the set of
// opened paths.
//
//   const rows = visibleRows(listings, expanded);   // "" is the project folder

import type { ProjectFileEntry, ProjectFileListing } from "../client/files_types";

export type Listing = ProjectFileListing | { loading: true } | { error: string };

export type TreeRow =
  | { kind: "entry"; key: string; depth: number; entry: ProjectFileEntry; expanded: boolean }
  | { kind: "loading"; key: string; depth: number }
  | { kind: "error"; key: string; depth: number; text: string }
  | { kind: "truncated"; key: string; depth: number; shown: number };

// The rows of folder `path` and of every opened folder below it, in order.
export function visibleRows(listings: ReadonlyMap<string, Listing>, expanded: ReadonlySet<string>, path = "", depth = 0): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (folder: string, level: number) => {
    const listing = listings.get(folder);
    if (!listing || "loading" in listing) {
      rows.push({ kind: "loading", key: `${folder}\u0000loading`, depth: level });
      return;
    }
    if ("error" in listing) {
      rows.push({ kind: "error", key: `${folder}\u0000error`, depth: level, text: listing.error });
      return;
    }
    for (const entry of listing.entries) {
      const open = entry.kind === "directory" && expanded.has(entry.relative_path);
      rows.push({ kind: "entry", key: entry.relative_path, depth: level, entry, expanded: open });
      if (open) walk(entry.relative_path, level + 1);
    }
    if (listing.truncated) rows.push({ kind: "truncated", key: `${folder}\u0000truncated`, depth: level, shown: listing.entries.length });
  };
  walk(path, depth);
  return rows;
}

// Paths whose listings are stale after a change at `path` (a rename or a
// delete): its parent folder, and the path itself with everything below it.
export function affectedFolders(listings: ReadonlyMap<string, Listing>, path: string): string[] {
  const parent = parentOf(path);
  const below = [...listings.keys()].filter((p) => p === path || p.startsWith(path + "/"));
  return [parent, ...below];
}

export function parentOf(path: string): string {
  const at = path.lastIndexOf("/");
  return at < 0 ? "" : path.slice(0, at);
}

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

// A file size for people: 0 B, 12 KB, 3,4 MB.
export function formatSize(bytes: number | null): string {
  if (bytes === null) return "";
  if (bytes < 1024) return `${bytes} B`;
  const units = ["KB", "MB", "GB", "TB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toLocaleString("pt-BR", { maximumFractionDigits: value < 10 ? 1 : 0 })} ${units[unit]}`;
}
