// The graph summary on any bytes: the one-pass count of the node and link
// lists answers exactly what a whole parse by the shared reader answers (the
// same counts, or the same error text), and a snapshot of the bytes as a
// project's graph.json is ready exactly when both lists were found.
#include <fstream>

#include "fuzz_support.h"
#include "graphify/project.h"
#include "graphify/snapshot.h"
#include "support/json.h"

namespace {

namespace gfy = tarvo::graphify;
using tarvo::Json;
using tarvo::fuzz::shown;

std::optional<uint64_t> list_length(const Json& document, const char* name) {
  const auto it = document.find(name);
  if (it == document.end() || !it->is_array()) return std::nullopt;
  return it->size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const std::string_view bytes = in.all();
  const auto counted = gfy::count_graph(bytes);
  const auto parsed = tarvo::json::parse_json(bytes);
  FUZZ_CHECK(counted.has_value() == parsed.has_value(), "count and parse disagree on " << shown(bytes));
  if (!parsed) {
    FUZZ_CHECK(counted.error() == parsed.error(), counted.error() << " vs " << parsed.error());
  } else if (parsed->is_object()) {
    FUZZ_CHECK(counted->nodes == list_length(*parsed, "nodes"), "nodes of " << shown(bytes));
    const char* links = parsed->contains("links") ? "links" : "edges";
    FUZZ_CHECK(counted->edges == list_length(*parsed, links), "edges of " << shown(bytes));
  } else {
    FUZZ_CHECK(!counted->nodes && !counted->edges, "counts of a non-object " << shown(bytes));
  }

  static const auto folder = tarvo::fuzz::scratch_dir() / "graph-project";
  std::filesystem::create_directories(gfy::output_path(folder));
  std::ofstream(gfy::graph_path(folder), std::ios::binary | std::ios::trunc) << bytes;
  const auto snapshot = gfy::graph_snapshot_for_project(folder, gfy::graph_path(folder));
  const bool found = counted && counted->nodes && counted->edges;
  FUZZ_CHECK(snapshot.ready == found, "ready of " << shown(bytes));
  FUZZ_CHECK(snapshot.bytes == bytes.size(), "bytes of " << shown(bytes));
  FUZZ_CHECK(snapshot.ready == !snapshot.error.has_value(), "error of " << shown(bytes));
  FUZZ_CHECK(snapshot.ready || !snapshot.updated_at, "a time on a graph that is not ready");
  return 0;
}
