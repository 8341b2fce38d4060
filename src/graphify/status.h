// The status of a project's Graphify set-up, and the one set of projects
// whose set-up runs now.
//
//   GraphifyStatus status = graphify::status_for(folder);   // never fails
//
// ACTIVE_PROJECTS holds a canonical folder exactly while its set-up runs;
// its lock is held for one lookup, insertion or removal, never around a
// file read. A fault while it is held poisons it: lookups then answer
// "not running" and set-ups refuse to start.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "background/guarded.h"
#include "graphify/snapshot.h"
#include "registry/record.h"
#include "support/json.h"

namespace tarvo::graphify {

using ProjectSet = std::set<std::filesystem::path>;

background::Guarded<ProjectSet>& active_projects();

// A set-up of the project in this process (ACTIVE_PROJECTS) or another one
// (its kernel lock on the folder is held).
bool setup_in_progress(const std::filesystem::path& folder);

struct GraphifyStatus {
  std::string project_path;
  std::optional<std::string> uv_path;
  bool uv_available = false;
  std::optional<std::string> uv_version;
  std::string package;
  std::optional<std::string> version;
  bool index_verified = false;
  std::string graph_path;
  GraphSnapshot graph;
  bool setup_in_progress = false;
};
inline constexpr auto kGraphifyStatus = record<GraphifyStatus>(
    "GraphifyStatus", field("projectPath", &GraphifyStatus::project_path), field("uvPath", &GraphifyStatus::uv_path),
    field("uvAvailable", &GraphifyStatus::uv_available), field("uvVersion", &GraphifyStatus::uv_version),
    field("package", &GraphifyStatus::package), field("version", &GraphifyStatus::version),
    field("indexVerified", &GraphifyStatus::index_verified), field("graphPath", &GraphifyStatus::graph_path),
    field("graph", &GraphifyStatus::graph, kGraphSnapshot),
    field("setupInProgress", &GraphifyStatus::setup_in_progress));

GraphifyStatus status_for(const std::filesystem::path& folder);

// Whether the record shows the current policy: managedBy "tarvo", package
// "graphifyy[mcp]" and policyVersion "1", each a string.
bool record_is_current(const Json& record);

}  // namespace tarvo::graphify
