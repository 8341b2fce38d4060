// The code graph of a project (graphify-out/graph.json), one view per call:
// the overview of the largest communities, a search, a community's members
// or a node's neighbourhood. Every call sends all five keys; the native
// side picks the view from the first that applies.
import type { GraphCommands } from "./commands";
import { commandsOf } from "./typed";

const call = commandsOf<GraphCommands>();

interface GraphArgs {
  query?: string;
  nodeId?: string;
  community?: number;
  limit?: number;
}

function query(projectPath: string, args: GraphArgs) {
  return call("query_graphify_graph", {
    projectPath,
    query: args.query ?? null,
    nodeId: args.nodeId ?? null,
    community: args.community ?? null,
    limit: args.limit ?? null,
  });
}

export const graphApi = {
  overview: (projectPath: string, limit?: number) => query(projectPath, { limit }),
  search: (projectPath: string, text: string, limit?: number) => query(projectPath, { query: text, limit }),
  community: (projectPath: string, community: number, limit?: number) => query(projectPath, { community, limit }),
  neighborhood: (projectPath: string, nodeId: string, limit?: number) => query(projectPath, { nodeId, limit }),
};
