// The four views the front end asks of a project's code graph: a node's
// neighbourhood, a text search, a community's members and an overview of
// the largest communities. Every answer is bounded and says when something
// was left out ("truncated"); object keys come out in byte order.
//
//   auto answer = query_project_graph("/home/ana/app", {.query = "auth"});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "code_graph/graph.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::code_graph {

struct GraphQuery {
  std::optional<int64_t> community;
  std::optional<uint64_t> limit;
  std::optional<std::string> query;
  std::optional<std::string> node_id;
};

inline constexpr const char* kNoProject = "Selecione um projeto para consultar o grafo do código.";
inline constexpr const char* kProjectMissing = "A pasta do projeto não existe ou não está acessível.";
inline constexpr const char* kNotAFolder = "O caminho selecionado não é uma pasta de projeto.";
inline constexpr const char* kNodeGone =
    "Este item não existe mais no índice do grafo. Atualize o índice e tente de novo.";

// Validates the folder, loads (or reuses) its graph and answers the view
// with "projectPath" and "updatedAt" added.
Result<Json> query_project_graph(std::string_view project_path, const GraphQuery& query);

// The view the arguments choose, with "totals".
Result<Json> run_graph_query(const IndexedGraph& graph, const GraphQuery& query);

Json node_summary(const IndexedGraph& graph, uint32_t node);
Json community_value(const Community& community);

// The line number a source location starts with ("L42", "l7-9", " 12:3"):
// 1 to 2^53 - 1, or nothing.
std::optional<uint64_t> source_line(std::string_view location);

}  // namespace tarvo::code_graph
