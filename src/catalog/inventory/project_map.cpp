#include "catalog/inventory/project_map.h"

#include "catalog/util.h"
#include "catalog/vund_import/paths.h"
#include "support/fs.h"
#include "support/text.h"

namespace tarvo::catalog::inventory {

Json to_json(const InventorySession& session) {
  Json out = Json::object();
  out["agent"] = session.agent;
  out["id"] = text::lossy_utf8(session.id);
  out["file"] = session.file ? Json(text::lossy_utf8(*session.file)) : Json(nullptr);
  return out;
}

Json to_json(const InventoryProject& project) {
  Json out = Json::object();
  out["path"] = text::lossy_utf8(project.path);
  out["available"] = project.available;
  out["worktree"] = project.worktree;
  Json sessions = Json::array();
  for (const auto& s : project.sessions) sessions.push_back(to_json(s));
  out["sessions"] = std::move(sessions);
  return out;
}

Json to_json(const InventoryGroup& group) {
  Json out = Json::object();
  out["remote"] = group.remote ? Json(*group.remote) : Json(nullptr);
  Json projects = Json::array();
  for (const auto& p : group.projects) projects.push_back(to_json(p));
  out["projects"] = std::move(projects);
  return out;
}

std::string folder_key(const std::string& folder) {
  return vund_import::normalized_path(folder).value_or(folder);
}

InventoryProject& ProjectMap::add_project(const std::string& folder, bool worktree) {
  auto [it, inserted] = projects_.try_emplace(folder_key(folder));
  if (inserted) {
    it->second = InventoryProject{folder, fs::is_dir(folder, fs::Links::follow), worktree, {}};
  } else {
    it->second.worktree = it->second.worktree || worktree;
  }
  return it->second;
}

void ProjectMap::add_session(const std::string& folder, InventorySession session) {
  add_project(folder, false).sessions.push_back(std::move(session));
}

}  // namespace tarvo::catalog::inventory
