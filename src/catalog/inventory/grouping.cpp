/*
 * Groups the project map in two passes. The first asks git for the worktrees of each available
 * folder, adds them to the map and remembers which repository identity listed them. The second
 * gives every project a group key, falling back on the remembered identities, so it must run after
 * the map has stopped growing.
 */
#include "catalog/inventory/grouping.h"

#include <map>
#include <string_view>

#include "catalog/inventory/git.h"

namespace tarvo::catalog::inventory {

namespace {

constexpr std::string_view kWorktreePrefix = "worktree ";

}  // namespace

std::vector<std::string> worktree_folders(std::string_view output) {
  std::vector<std::string> out;
  size_t start = 0;
  // The bound includes output.size() so that a last piece without a closing NUL is read too; after
  // a closing NUL it only yields an empty piece, which the prefix test drops. "worktree /a\0HEAD
  // 1\0\0" gives just "/a".
  while (start <= output.size()) {
    size_t end = output.find('\0', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view piece = output.substr(start, end - start);
    if (piece.size() >= kWorktreePrefix.size() && piece.starts_with(kWorktreePrefix)) {
      out.emplace_back(piece.substr(kWorktreePrefix.size()));
    }
    start = end + 1;
  }
  return out;
}

namespace {

// Adds every worktree of the available folders; answers the worktree
// remote map (folder key to the identity of the repository listing it).
std::map<std::string, std::string> add_worktrees(ProjectMap& map) {
  // The paths are copied before the map grows, so worktrees added below are not themselves asked
  // for a listing.
  std::vector<std::string> visit;
  for (const auto& [key, project] : map.projects()) {
    if (project.available) visit.push_back(project.path);
  }
  std::map<std::string, std::string> remotes;
  for (const auto& folder : visit) {
    const auto identity = folder_identity(folder);
    const auto listing = git(folder, {"worktree", "list", "--porcelain", "-z"});
    if (!listing) continue;
    const auto folders = worktree_folders(*listing);
    for (size_t n = 0; n < folders.size(); ++n) {
      // git lists the main worktree first, so only entries from index 1 on are linked ones.
      map.add_project(folders[n], n > 0);
      if (identity) remotes[folder_key(folders[n])] = *identity;
    }
  }
  return remotes;
}

}  // namespace

std::vector<InventoryGroup> group_projects(ProjectMap& map) {
  const auto worktree_remotes = add_worktrees(map);
  std::map<std::string, InventoryGroup> groups;
  for (const auto& [key, project] : map.projects()) {
    std::optional<std::string> identity;
    if (project.available) identity = folder_identity(project.path);
    // This serves folders that git cannot answer for, such as a linked worktree whose folder is
    // gone from disk but is still listed by its repository.
    if (!identity) {
      if (auto it = worktree_remotes.find(key); it != worktree_remotes.end()) identity = it->second;
    }
    // The prefixes keep a folder path from ever sharing a key with a remote identity.
    const std::string group_key = identity ? "remote:" + *identity : "path:" + project.path;
    auto [it, inserted] = groups.try_emplace(group_key);
    if (inserted) it->second.remote = identity;
    it->second.projects.push_back(project);
  }
  std::vector<InventoryGroup> out;
  out.reserve(groups.size());
  for (auto& [key, group] : groups) out.push_back(std::move(group));
  return out;
}

}  // namespace tarvo::catalog::inventory
