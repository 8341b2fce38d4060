// The git panel's ten actions behind the one `git_action` command: init,
// status, stage, unstage, discard, commit, switch, branches, log and show.
//
//   GitActionRequest r{.project_path = "/work/app", .action = "stage", .paths = {{"src/a.ts"}}};
//   Json answer = TRY(git_action_in(r));   // null
//
// Every action but init first asks git for the repository's top-level
// folder and runs everything else there; request and answer paths are
// relative to it. Each call runs its git processes one after another and
// keeps nothing. Answers are JSON values whose objects have their keys in
// ascending byte order. Some failures are answers: status outside a
// repository, log without commits, show of a missing or too large file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::git_panel {

struct GitActionRequest {
  std::string project_path{};  // absolute, used as given
  std::string action{};        // matched exactly
  std::optional<std::vector<std::string>> paths{};
  std::optional<std::string> message{};
  std::optional<std::string> branch{};
  bool create = false;
  std::optional<std::string> ref{};
  std::optional<std::string> path{};
  std::optional<uint32_t> limit{};
};

inline constexpr uint32_t kDefaultLogLimit = 30;
inline constexpr uint32_t kMaxLogLimit = 200;
inline constexpr uint64_t kMaxShowBytes = 2ull * 1024 * 1024;
inline constexpr size_t kBinaryProbeBytes = 8000;

Result<Json> git_action_in(const GitActionRequest& request);

}  // namespace tarvo::git_panel
