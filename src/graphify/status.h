// The status of a project's Graphify set-up, and the one set of projects
// whose set-up runs now.
//
//   Json status = graphify::status_for(folder);   // never fails
//
// ACTIVE_PROJECTS holds a canonical folder exactly while its set-up runs;
// its lock is held for one lookup, insertion or removal, never around a
// file read. A fault while it is held poisons it: lookups then answer
// "not running" and set-ups refuse to start.
#pragma once

#include <filesystem>
#include <set>

#include "background/guarded.h"
#include "support/json.h"

namespace tarvo::graphify {

using ProjectSet = std::set<std::filesystem::path>;

background::Guarded<ProjectSet>& active_projects();

bool setup_in_progress(const std::filesystem::path& folder);

// The ten keys: projectPath, uvPath, uvAvailable, uvVersion, package,
// version, indexVerified, graphPath, graph, setupInProgress.
Json status_for(const std::filesystem::path& folder);

// Whether the record shows the current policy: managedBy "tarvo", package
// "graphifyy[mcp]" and policyVersion "1", each a string.
bool record_is_current(const Json& record);

}  // namespace tarvo::graphify
