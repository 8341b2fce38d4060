// The code graph (query_graphify_graph): summaries of nodes, communities
// and edges, and the four views that carry them.
// commands.test.ts checks them against the native declarations.

export interface GraphNodeSummary {
  community: number;
  communityName: string | null;
  degree: number;
  fileType: string | null;
  id: string;
  label: string;
  line: number | null;
  sourceFile: string | null;
  sourceLocation: string | null;
}

export interface GraphCommunitySummary {
  id: number;
  internalEdges: number;
  name: string | null;
  nodeCount: number;
  topFiles: string[];
}

export interface GraphEdgeSummary {
  confidence: string | null;
  relation: string;
  source: string;
  target: string;
}

export interface GraphCommunityEdge {
  count: number;
  source: number;
  target: number;
}

interface GraphViewBase {
  projectPath: string;
  total: number;
  totals: { communities: number; edges: number; nodes: number };
  truncated: boolean;
  updatedAt: number;
}

export interface GraphNeighborhood extends GraphViewBase {
  mode: "neighborhood";
  center: GraphNodeSummary;
  edges: GraphEdgeSummary[];
  nodes: GraphNodeSummary[];
}

export interface GraphSearch extends GraphViewBase {
  mode: "search";
  nodes: GraphNodeSummary[];
  query: string;
}

export interface GraphCommunity extends GraphViewBase {
  mode: "community";
  community: GraphCommunitySummary | null;
  nodes: GraphNodeSummary[];
}

export interface GraphOverview extends GraphViewBase {
  mode: "overview";
  communities: GraphCommunitySummary[];
  communityEdges: GraphCommunityEdge[];
}

export type GraphView = GraphNeighborhood | GraphSearch | GraphCommunity | GraphOverview;
