// The Antigravity source of the inventory: conversation files found by
// name, placed under the workspace folders that the IDE's state databases
// name for them; files with a UUID name that no database places are
// reported as unassociated.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "catalog/inventory/project_map.h"
#include "catalog/inventory/sources.h"

namespace tarvo::catalog::inventory {

struct AntigravityOverrides {
  std::optional<std::string> conversations;  // replaces the six conversation folders
  std::optional<std::string> state;          // replaces the two state databases
};

SourceStatus antigravity_source(const stdfs::path& home, const AntigravityOverrides& overrides, ProjectMap& map);

}  // namespace tarvo::catalog::inventory
