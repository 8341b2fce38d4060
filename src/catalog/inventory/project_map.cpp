/*
 * Keeps one project per folder key, so spellings that normalise alike share an entry. Sessions
 * enter through add_project, which creates the entry when needed.
 */
#include "catalog/inventory/project_map.h"

#include "catalog/util.h"
#include "catalog/vund_import/paths.h"
#include "support/fs.h"
#include "support/text.h"

namespace tarvo::catalog::inventory {

std::string folder_key(const std::string& folder) {
  return vund_import::normalized_path(folder).value_or(folder);
}

InventoryProject& ProjectMap::add_project(const std::string& folder, bool worktree) {
  auto [it, inserted] = projects_.try_emplace(folder_key(folder));
  if (inserted) {
    it->second = InventoryProject{folder, fs::is_dir(folder, fs::Links::follow), worktree, {}};
  } else {
    // The flag can only turn on: a later add_session, which passes false, does not clear it.
    it->second.worktree = it->second.worktree || worktree;
  }
  return it->second;
}

void ProjectMap::add_session(const std::string& folder, InventorySession session) {
  add_project(folder, false).sessions.push_back(std::move(session));
}

}  // namespace tarvo::catalog::inventory
