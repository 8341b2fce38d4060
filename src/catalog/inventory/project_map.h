// The inventory's project map: every folder a session ran in, keyed by its
// normalised text and kept in ascending byte order of that key, each with
// the sessions found for it.
//
//   ProjectMap map;
//   map.add_project("/work/app", false);
//   map.add_session("/work/app", {"Codex", "id-1", "/home/u/.codex/sessions/x.jsonl"});
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "registry/record.h"
#include "support/text.h"

namespace tarvo::catalog::inventory {

struct InventorySession {
  std::string agent;  // "Tarvo / Vund", "Vund", "Claude Code", "Codex" or "Antigravity"
  std::string id;
  std::optional<std::string> file;
};

struct InventoryProject {
  std::string path;  // as the first source that named the folder wrote it
  bool available = false;
  bool worktree = false;
  std::vector<InventorySession> sessions;
};

struct InventoryGroup {
  std::optional<std::string> remote;
  std::vector<InventoryProject> projects;
};

// Paths and ids are written as lossy UTF-8: they are bytes from the disk.
inline constexpr auto kInventorySession = record<InventorySession>(
    "InventorySession", field("agent", &InventorySession::agent), field("id", &InventorySession::id, text::lossy_utf8),
    field("file", &InventorySession::file, text::lossy_utf8));
inline constexpr auto kInventoryProject = record<InventoryProject>(
    "InventoryProject", field("path", &InventoryProject::path, text::lossy_utf8),
    field("available", &InventoryProject::available), field("worktree", &InventoryProject::worktree),
    field("sessions", &InventoryProject::sessions, kInventorySession));
inline constexpr auto kInventoryGroup =
    record<InventoryGroup>("InventoryGroup", field("remote", &InventoryGroup::remote),
                           field("projects", &InventoryGroup::projects, kInventoryProject));

// A folder's key: its normalised text, or the text itself when it has none.
std::string folder_key(const std::string& folder);

class ProjectMap {
 public:
  // Adds the folder unless its key is known; a known folder keeps its
  // path and availability and only gains the worktree flag.
  InventoryProject& add_project(const std::string& folder, bool worktree);
  // Appends a session to the folder's project (added first if needed).
  void add_session(const std::string& folder, InventorySession session);

  const std::map<std::string, InventoryProject>& projects() const { return projects_; }

 private:
  std::map<std::string, InventoryProject> projects_;  // std::string orders bytes as unsigned
};

}  // namespace tarvo::catalog::inventory
