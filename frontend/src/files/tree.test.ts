import { describe, expect, it } from "vitest";
import type { ProjectFileEntry, ProjectFileListing } from "../client/files_types";
import { affectedFolders, formatSize, visibleRows, type Listing } from "./tree";

const dir = (path: string): ProjectFileEntry => ({ name: path.split("/").pop()!, relative_path: path, kind: "directory", size: null, extension: null });
const file = (path: string, size = 1): ProjectFileEntry => ({ name: path.split("/").pop()!, relative_path: path, kind: "text", size, extension: "ts" });
const listing = (path: string, entries: ProjectFileEntry[], truncated = false): ProjectFileListing => ({ path, entries, truncated });

function shape(listings: Map<string, Listing>, expanded: string[]) {
  return visibleRows(listings, new Set(expanded)).map((r) => `${"  ".repeat(r.depth)}${r.kind === "entry" ? r.entry.name + (r.expanded ? "/" : "") : r.kind}`);
}

describe("visibleRows", () => {
  const listings = new Map<string, Listing>([
    ["", listing("", [dir("src"), dir("docs"), file("a.ts")])],
    ["src", listing("src", [dir("src/app"), file("src/main.ts")], true)],
    ["src/app", { loading: true }],
    ["docs", { error: "O arquivo ou pasta não existe mais." }],
  ]);
  const table: { name: string; expanded: string[]; rows: string[] }[] = [
    { name: "closed folders show their entries only", expanded: [], rows: ["src", "docs", "a.ts"] },
    {
      name: "an opened folder shows its entries below it, and the cap when the listing was cut",
      expanded: ["src"],
      rows: ["src/", "  app", "  main.ts", "  truncated", "docs", "a.ts"],
    },
    { name: "a folder still listing shows a loading row", expanded: ["src", "src/app"], rows: ["src/", "  app/", "    loading", "  main.ts", "  truncated", "docs", "a.ts"] },
    { name: "a listing that failed shows its error", expanded: ["docs"], rows: ["src", "docs/", "  error", "a.ts"] },
    { name: "an opened folder inside a closed one stays hidden", expanded: ["src/app"], rows: ["src", "docs", "a.ts"] },
  ];
  for (const row of table) it(row.name, () => expect(shape(listings, row.expanded)).toEqual(row.rows));

  it("flattens a folder of 500 entries with one row each and unique keys", () => {
    const many = new Map<string, Listing>([["", listing("", Array.from({ length: 500 }, (_, i) => file(`f${i}.ts`)))]]);
    const rows = visibleRows(many, new Set());
    expect(rows).toHaveLength(500);
    expect(new Set(rows.map((r) => r.key)).size).toBe(500);
  });
});

describe("affectedFolders", () => {
  it("names the parent and every listed folder at or below the path", () => {
    const listings = new Map<string, Listing>([["", listing("", [])], ["src", listing("src", [])], ["src/app", listing("src/app", [])], ["srcx", listing("srcx", [])]]);
    expect(affectedFolders(listings, "src")).toEqual(["", "src", "src/app"]);
    expect(affectedFolders(listings, "src/app/x.ts")).toEqual(["src/app"]);
  });
});

describe("formatSize", () => {
  it.each([
    [null, ""],
    [0, "0 B"],
    [1023, "1023 B"],
    [1536, "1,5 KB"],
    [5 * 1024 * 1024, "5 MB"],
  ])("%s bytes read as %s", (bytes, text) => expect(formatSize(bytes)).toBe(text));
});
