// What the code-graph explorer shows of a view, as plain functions: the
// request a step asks for, the names of communities and links, the note
// when an answer was cut, and where a node's file opens in the editor.
import type { GraphCommunityEdge, GraphCommunitySummary, GraphNodeSummary, GraphView } from "../client/graph_types";

// One step of the explorer: what to ask the native side for.
export type GraphStep =
  | { kind: "overview" }
  | { kind: "search"; text: string }
  | { kind: "community"; id: number }
  | { kind: "node"; id: string };

export function communityName(c: GraphCommunitySummary | null, id: number): string {
  if (id === -1) return "Sem comunidade";
  return c?.name ?? `Comunidade ${id}`;
}

// Community links of an overview with the names of both ends.
export function namedLinks(
  communities: GraphCommunitySummary[],
  edges: GraphCommunityEdge[],
): { source: string; target: string; count: number; key: string }[] {
  const byId = new Map(communities.map((c) => [c.id, c]));
  return edges.map((e) => ({
    source: communityName(byId.get(e.source) ?? null, e.source),
    target: communityName(byId.get(e.target) ?? null, e.target),
    count: e.count,
    key: `${e.source}:${e.target}`,
  }));
}

// The note under a list that the native side cut at its limit.
export function truncatedNote(view: GraphView): string | null {
  if (!view.truncated) return null;
  const shown = view.mode === "overview" ? view.communities.length : view.nodes.length;
  const unit = view.mode === "overview" ? "comunidades" : "itens";
  if (view.mode === "neighborhood" && shown >= view.total) return "Resultado cortado: nem todas as ligações foram listadas.";
  return `Resultado cortado: ${shown} de ${view.total} ${unit}.`;
}

// The node's file as a path inside the project, with the line to open at;
// null when the node names no file or one outside the project.
export function fileTarget(root: string, node: GraphNodeSummary): { path: string; line: number } | null {
  const file = node.sourceFile?.trim();
  if (!file) return null;
  const base = root.endsWith("/") ? root : `${root}/`;
  let path = file;
  if (file.startsWith("/")) {
    if (!file.startsWith(base)) return null;
    path = file.slice(base.length);
  }
  path = path.replace(/^\.\/+/, "");
  if (path === "" || path.split("/").includes("..")) return null;
  return { path, line: node.line ?? 1 };
}

export function nodeTitle(node: GraphNodeSummary): string {
  return node.label === node.id ? node.id : `${node.label} (${node.id})`;
}

export function stepTitle(step: GraphStep, view: GraphView | null): string {
  switch (step.kind) {
    case "overview":
      return "Visão geral";
    case "search":
      return `Busca: ${step.text.trim()}`;
    case "community":
      return communityName(view?.mode === "community" ? view.community : null, step.id);
    case "node":
      return view?.mode === "neighborhood" ? view.center.label : step.id;
  }
}

// The native side's answer for a project without a graph (it has not been
// prepared, and here it cannot be: the index looks for uv.exe only).
export const NO_INDEX = "Este projeto ainda não tem um índice do grafo (graphify-out/graph.json).";

// What the panel says, once and muted, in place of that error.
export function noIndexText(error: string | null): string | null {
  if (error !== NO_INDEX) return null;
  return `${NO_INDEX} Ele é preparado em ☰ → Índice de código, que precisa do uv.exe (o nome do uv no Windows): no Linux o índice não encontra o uv, então este painel fica vazio até haver um graphify-out/graph.json feito em outro lugar.`;
}
