// Loading a project's code graph, with the last three graphs kept.
//
//   auto loaded = TRY(load_graph(canonical_project));
//   run_graph_query(*loaded.graph, query);   // no lock: the graph never changes
//
// The file is checked and opened beneath the project's folder without
// following links, refused above 200 MiB (before and after opening),
// parsed as a stream and built once per version: a cached graph is reused
// while graph.json keeps its size and modification time (to the
// nanosecond). A rewrite that keeps both is not noticed; two loads of one
// project at once may both parse, and the later insertion wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "background/guarded.h"
#include "code_graph/graph.h"
#include "support/result.h"

namespace tarvo::code_graph {

inline constexpr uint64_t kMaxGraphBytes = 209'715'200;
inline constexpr size_t kCachedGraphs = 3;

inline constexpr const char* kNoIndex = "Este projeto ainda não tem um índice do grafo (graphify-out/graph.json).";
inline constexpr const char* kTooLarge = "O índice do grafo passa de 200 MB e não foi aberto.";
inline constexpr const char* kUnreadable = "Não consegui ler o índice do grafo: ";
inline constexpr const char* kUnrecognised = "O arquivo não contém um grafo Graphify reconhecido.";
inline constexpr const char* kCacheUnavailable = "O cache do grafo ficou indisponível.";

struct FileTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

struct LoadedGraph {
  std::shared_ptr<const IndexedGraph> graph;
  FileTime modified;
};

// `project` is a canonical, existing folder.
Result<LoadedGraph> load_graph(const std::filesystem::path& project);

struct CacheEntry {
  std::filesystem::path path;
  FileTime modified;
  std::shared_ptr<const IndexedGraph> graph;
  uint64_t size = 0;
};
// Least recently used first.
using GraphCache = background::Guarded<std::vector<CacheEntry>>;
GraphCache& graph_cache();

// How many times a graph file has been parsed in this process: lets tests
// see a cache hit from a miss.
uint64_t graph_parse_count();

}  // namespace tarvo::code_graph
