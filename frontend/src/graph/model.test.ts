import { describe, expect, it } from "vitest";
import type { GraphNodeSummary, GraphView } from "../client/graph_types";
import { communityName, fileTarget, namedLinks, truncatedNote } from "./model";

const node = (over: Partial<GraphNodeSummary>): GraphNodeSummary => ({
  community: -1,
  communityName: null,
  degree: 0,
  fileType: null,
  id: "n",
  label: "n",
  line: null,
  sourceFile: null,
  sourceLocation: null,
  ...over,
});

const base = { projectPath: "/p", totals: { communities: 1, edges: 0, nodes: 1 }, updatedAt: 0 };

describe("code graph model", () => {
  it.each([
    ["relative", "src/a.py", 42, { path: "src/a.py", line: 42 }],
    ["dot slash", "./src/a.py", null, { path: "src/a.py", line: 1 }],
    ["absolute inside", "/home/ana/app/src/a.py", 3, { path: "src/a.py", line: 3 }],
    ["absolute outside", "/etc/passwd", 3, null],
    ["climbing out", "../x.py", 3, null],
    ["none", null, 3, null],
    ["blank", "  ", 3, null],
  ])("file target: %s", (_, sourceFile, line, expected) => {
    expect(fileTarget("/home/ana/app", node({ sourceFile, line }))).toEqual(expected);
  });

  it("names communities and their links", () => {
    const communities = [
      { id: 2, internalEdges: 0, name: "Núcleo", nodeCount: 3, topFiles: [] },
      { id: -1, internalEdges: 0, name: null, nodeCount: 1, topFiles: [] },
      { id: 5, internalEdges: 0, name: null, nodeCount: 1, topFiles: [] },
    ];
    expect(namedLinks(communities, [{ source: -1, target: 2, count: 4 }, { source: 2, target: 5, count: 1 }])).toEqual([
      { source: "Sem comunidade", target: "Núcleo", count: 4, key: "-1:2" },
      { source: "Núcleo", target: "Comunidade 5", count: 1, key: "2:5" },
    ]);
    expect(communityName(null, 7)).toBe("Comunidade 7");
  });

  it.each<[string, GraphView, string | null]>([
    ["whole search", { ...base, mode: "search", query: "a", nodes: [node({})], total: 1, truncated: false }, null],
    ["cut search", { ...base, mode: "search", query: "a", nodes: [node({})], total: 2, truncated: true }, "Resultado cortado: 1 de 2 itens."],
    [
      "cut overview",
      { ...base, mode: "overview", communities: [{ id: 1, internalEdges: 0, name: null, nodeCount: 1, topFiles: [] }], communityEdges: [], total: 61, truncated: true },
      "Resultado cortado: 1 de 61 comunidades.",
    ],
    [
      "edges left out",
      { ...base, mode: "neighborhood", center: node({}), nodes: [node({ id: "m" })], edges: [], total: 1, truncated: true },
      "Resultado cortado: nem todas as ligações foram listadas.",
    ],
  ])("truncated note: %s", (_, view, expected) => {
    expect(truncatedNote(view)).toBe(expected);
  });
});
