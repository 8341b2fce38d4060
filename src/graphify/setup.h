// The Graphify set-up: one run per project folder (among Tarvo's processes
// too, by the kernel lock on the folder) that checks uv, writes
// the ignore-file exclusions, has uv fetch the pinned Graphify and update
// the project's graph, validates it and writes the integration record.
// Progress goes out as "tarvo://graphify-progress"; a cancel marker in the
// temporary folder asks a running uv to stop.
//
//   Result<GraphifyStatus> status = graphify::setup_graphify_sync(app, folder, request_id);
//   TRYV(graphify::cancel_graphify_setup(request_id));   // from another thread
//
// uv runs in a process group of its own: a cancel, the time limit and its
// own end kill the whole group, so nothing it started holds the set-up.
// The project leaves ACTIVE_PROJECTS, its lock is let go and the marker goes
// on every way out, an exception included.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphify/patterns.h"
#include "graphify/status.h"
#include "registry/app.h"
#include "registry/event.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::graphify {

struct GraphifyProgress {
  int64_t at = 0;
  std::string message;
  std::string request_id;
  std::string stage;   // "runtime", "index", "complete", "error"
  std::string status;  // "running", "completed", "failed"
};
inline constexpr auto kGraphifyProgress = record<GraphifyProgress>(
    "GraphifyProgress", field("at", &GraphifyProgress::at), field("message", &GraphifyProgress::message),
    field("requestId", &GraphifyProgress::request_id), field("stage", &GraphifyProgress::stage),
    field("status", &GraphifyProgress::status));
inline constexpr auto kProgressEvent = event<kGraphifyProgress>("tarvo://graphify-progress");
inline constexpr std::string_view kBadRequestId = "Identificador de tarefa inválido.";
inline constexpr std::string_view kCancelled = "A preparação do Graphify foi cancelada.";

// "tarvo-graphify-cancel-<canonical id>.cancel" in the temporary folder.
Result<std::filesystem::path> cancel_marker(std::string_view request_id);

Status cancel_graphify_setup(std::string_view request_id);

Result<GraphifyStatus> setup_graphify_sync(const AppHandle& app, const std::filesystem::path& folder,
                                           const std::string& request_id);

// The child's non-blank lines (both streams, as they came), each cut to 240
// characters; or the failure's text.
Result<std::vector<std::string>> run_graphify_process(const AppHandle& app, const std::string& request_id,
                                                      const std::filesystem::path& uv,
                                                      const std::filesystem::path& folder,
                                                      std::span<const std::string_view> args, std::string_view stage);

void emit(const AppHandle& app, const std::string& request_id, std::string_view stage, std::string_view status,
          std::string_view message);

// The version a line names ("graphify 1.2.3", blanks around allowed).
std::optional<std::string> graphify_version_line(std::string_view line);
// The first line's version, else "0.9.87".
std::string graphify_version(const std::vector<std::string>& lines);

// The integration record's text (sorted keys, two-space indent, no final
// line feed).
std::string integration_record(const PatternChange& gitignore, const PatternChange& graphifyignore,
                               std::string_view version, int64_t updated_at);

}  // namespace tarvo::graphify
