/*
 * Inspects a project's Graphify output and turns it into a graph snapshot or a parsed integration
 * record. Both readers start with the same lstat check of the three entries, then look at their
 * own file's kind and size, and only then read it, bounded and with links refused. The graph's
 * text goes on to count_graph, and the snapshot turns ready only when both counts are there. Graph
 * problems travel as text inside the snapshot, while the record reader simply answers nothing.
 */
#include "graphify/snapshot.h"

#include <sys/stat.h>

#include <cerrno>

#include "graphify/project.h"
#include "support/fs.h"
#include "support/os_error.h"

namespace tarvo::graphify {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kNotRead = "; não li nem conectei o destino.";
constexpr std::string_view kGraphLink =
    "graphify-out/graph.json é um link simbólico ou junction; não li nem conectei o destino.";
constexpr std::string_view kGraphNotRegular = "graphify-out/graph.json precisa ser um arquivo regular.";
constexpr std::string_view kInspectGraph = "Não consegui inspecionar o índice Graphify: ";
constexpr std::string_view kTooLarge = "O índice ultrapassa o limite de 100 MB para inspeção do Tarvo.";
constexpr std::string_view kValidate = "Não consegui validar o índice Graphify: ";
constexpr std::string_view kNotAGraph = "O arquivo não contém um grafo Graphify reconhecido.";

struct Entry {
  stdfs::path path;
  std::string_view label;
  bool folder;
};

// lstat's answer, or the errno.
std::expected<struct stat, int> entry_status(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno);
  return st;
}

std::optional<std::string> entry_issue(const Entry& entry) {
  const auto st = entry_status(entry.path);
  if (!st) {
    // An absent entry is no issue, so a project that was never set up passes; any other lstat
    // failure, such as EACCES, is reported.
    if (st.error() == ENOENT) return std::nullopt;
    return "Não consegui inspecionar " + std::string(entry.label) + ": " + os_error(st.error());
  }
  // lstat describes the link itself, so a link to a proper folder or file still stops here, with a
  // message that names it as a link.
  if (S_ISLNK(st->st_mode))
    return std::string(entry.label) + " é um link simbólico ou junction" + std::string(kNotRead);
  const bool right_kind = entry.folder ? S_ISDIR(st->st_mode) : S_ISREG(st->st_mode);
  if (right_kind) return std::nullopt;
  return std::string(entry.label) + " precisa ser " + (entry.folder ? "uma pasta comum" : "um arquivo regular") +
         std::string(kNotRead);
}

// Whole milliseconds since 1970, the rest cut off: 12 s and 345,678,901 ns give 12 * 1000 + 345 =
// 12345. Earlier times would wrap as unsigned, so they give nothing.
std::optional<uint64_t> modified_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

// Keeps the size and counts found so far: a graph over the limit still reports its bytes next to
// the error.
GraphSnapshot failed(GraphSnapshot snapshot, std::string error) {
  snapshot.ready = false;
  snapshot.updated_at.reset();
  snapshot.error = std::move(error);
  return snapshot;
}

}  // namespace

std::optional<std::string> graph_output_path_issue(const stdfs::path& folder) {
  // The folder must come first: lstat on a path inside it would pass through a linked
  // graphify-out, and the loop stops at the first issue.
  const Entry entries[] = {
      {output_path(folder), "graphify-out", true},
      {graph_path(folder), "graphify-out/graph.json", false},
      {record_path(folder), "graphify-out/tarvo-integration.json", false},
  };
  for (const auto& entry : entries) {
    if (auto issue = entry_issue(entry)) return issue;
  }
  return std::nullopt;
}

GraphSnapshot graph_snapshot_for_project(const stdfs::path& folder, const stdfs::path& graph) {
  GraphSnapshot snapshot;
  if (auto issue = graph_output_path_issue(folder)) return failed(snapshot, *issue);
  const auto st = entry_status(graph);
  if (!st) {
    // No graph yet is a normal state: not ready, but with no error either.
    if (st.error() == ENOENT) return snapshot;
    return failed(snapshot, std::string(kInspectGraph) + os_error(st.error()));
  }
  if (S_ISLNK(st->st_mode)) return failed(snapshot, std::string(kGraphLink));
  if (!S_ISREG(st->st_mode)) return failed(snapshot, std::string(kGraphNotRegular));
  std::error_code ec;
  const auto size = stdfs::file_size(graph, ec);
  if (ec) return GraphSnapshot{};
  snapshot.bytes = size;
  if (size > kGraphLimit) return failed(snapshot, std::string(kTooLarge));
  // The file is opened without following a link, so one swapped in since the
  // check above is refused rather than read.
  auto read = fs::read_bounded(graph, kGraphLimit, fs::Links::refuse);
  if (!read) return failed(snapshot, std::string(kValidate) + read.error().text());
  // The file may have grown after its size was taken, so the limit is applied again to what was
  // really read.
  if (read->truncated) return failed(snapshot, std::string(kTooLarge));
  auto counts = count_graph(read->bytes);
  if (!counts) return failed(snapshot, std::string(kValidate) + counts.error());
  snapshot.nodes = counts->nodes;
  snapshot.edges = counts->edges;
  // Tests whether the counts are present, not their value: a count of 0 passes.
  if (!counts->nodes || !counts->edges) return failed(snapshot, std::string(kNotAGraph));
  snapshot.ready = true;
  snapshot.updated_at = modified_ms(*st);
  return snapshot;
}

std::optional<Json> read_graphify_metadata(const stdfs::path& folder) {
  if (graph_output_path_issue(folder)) return std::nullopt;
  const auto path = record_path(folder);
  const auto st = entry_status(path);
  // A record of exactly 4096 bytes is still read; one of 4097 is turned away before it is opened.
  if (!st || !S_ISREG(st->st_mode) || static_cast<uint64_t>(st->st_size) > kRecordLimit) return std::nullopt;
  auto read = fs::read_bounded(path, kRecordLimit, fs::Links::refuse);
  if (!read || read->truncated) return std::nullopt;
  auto document = json::parse_json(read->bytes);
  if (!document) return std::nullopt;
  return std::move(*document);
}

}  // namespace tarvo::graphify
