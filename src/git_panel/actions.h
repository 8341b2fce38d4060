// The git panel's ten actions behind the one `git_action` command: init,
// status, stage, unstage, discard, commit, switch, branches, log and show.
//
//   GitActionRequest r{.project_path = "/work/app", .action = "stage", .paths = {{"src/a.ts"}}};
//   GitAnswer answer = TRY(git_action_in(r));   // std::monostate: null
//   Json written = kGitAnswer.encode(answer);
//
// Every action but init first asks git for the repository's top-level
// folder and runs everything else there; request and answer paths are
// relative to it. Each call runs its git processes one after another and
// keeps nothing. Each action answers its own shape (kGitAnswer, one case per
// action), every object with its keys in ascending byte order. Some failures
// are answers: status outside a repository, log without commits, show of a
// missing or too large file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <variant>

#include "git_panel/status.h"
#include "registry/answer.h"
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

struct GitInit {
  std::string root{};
};
struct GitCommit {
  std::string sha{};
};
struct GitSwitch {
  std::string current{};
};
struct GitBranches {
  std::vector<std::string> branches{};
  std::optional<std::string> current{};  // none on a detached HEAD
};
// Fields a record of git's output did not reach are null.
struct GitLogEntry {
  std::optional<std::string> author{};
  std::optional<std::string> date{};
  std::optional<std::string> sha{};
  std::optional<std::string> short_sha{};
  std::optional<std::string> subject{};
};
using GitLog = std::vector<GitLogEntry>;
struct GitShow {
  bool binary = false;
  bool exists = false;
  std::string path{};
  std::optional<std::string> text{};    // null for a binary, missing or too large file
  std::optional<bool> too_large{};      // written only when true
};

inline constexpr auto kGitInit = record<GitInit>("GitInit", field("root", &GitInit::root));
inline constexpr auto kGitCommit = record<GitCommit>("GitCommit", field("sha", &GitCommit::sha));
inline constexpr auto kGitSwitch = record<GitSwitch>("GitSwitch", field("current", &GitSwitch::current));
inline constexpr auto kGitBranches = record<GitBranches>("GitBranches", field("branches", &GitBranches::branches),
                                                         field("current", &GitBranches::current));
inline constexpr auto kGitLogEntry =
    record<GitLogEntry>("GitLogEntry", field("author", &GitLogEntry::author), field("date", &GitLogEntry::date),
                        field("sha", &GitLogEntry::sha), field("shortSha", &GitLogEntry::short_sha),
                        field("subject", &GitLogEntry::subject));
inline constexpr auto kGitShow =
    record<GitShow>("GitShow", field("binary", &GitShow::binary), field("exists", &GitShow::exists),
                    field("path", &GitShow::path), field("text", &GitShow::text),
                    omissible("tooLarge", &GitShow::too_large));
inline constexpr auto kGitLog = list_of(kGitLogEntry);

// What an action answers: std::monostate is null (stage, unstage, discard).
using GitAnswer =
    std::variant<std::monostate, GitInit, GitStatusAnswer, GitCommit, GitSwitch, GitBranches, GitLog, GitShow>;

inline constexpr auto kGitAnswer =
    one_of<GitAnswer>("action", when("init", kGitInit), when("status", kGitStatusAnswer), when("stage", plain<void>),
                      when("unstage", plain<void>), when("discard", plain<void>), when("commit", kGitCommit),
                      when("switch", kGitSwitch), when("branches", kGitBranches), when("log", kGitLog),
                      when("show", kGitShow));

Result<GitAnswer> git_action_in(const GitActionRequest& request);

}  // namespace tarvo::git_panel
