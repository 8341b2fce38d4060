/*
 * Offers one command that queries a project's code graph: its table entry ties the argument and
 * result descriptions to a handler that repacks the arguments into a `GraphQuery`.
 */
#include "code_graph/commands.h"

#include "code_graph/query.h"

namespace tarvo::code_graph {

namespace {

struct QueryArgs {
  std::string project_path;
  std::optional<std::string> query;
  std::optional<std::string> node_id;
  std::optional<int64_t> community;
  std::optional<uint64_t> limit;
};
constexpr auto kQueryArgs = arguments<QueryArgs>(
    field("projectPath", &QueryArgs::project_path), field("query", &QueryArgs::query),
    field("nodeId", &QueryArgs::node_id), field("community", &QueryArgs::community),
    field("limit", &QueryArgs::limit));

Result<GraphView> query_graphify_graph(Call&, const QueryArgs& args) {
  // Filled by position, in another order than `QueryArgs`; `query` and `node_id` share a type, so
  // the compiler need not notice a swap.
  return query_project_graph(args.project_path, GraphQuery{args.community, args.limit, args.query, args.node_id});
}

const Command kCommands[] = {
    {.name = "query_graphify_graph", .wire = wire<query_graphify_graph, kQueryArgs, kGraphView>},
};

}  // namespace

// The array has static storage, so the span stays valid after the call.
std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::code_graph
