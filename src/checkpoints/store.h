// The checkpoint store of a project: a private git repository and the list
// of its checkpoints, kept in the application data directory, outside the
// project:
//
//   <data>/checkpoints/<store_key(project path as received)>/git/
//   <data>/checkpoints/<key>/checkpoints.json
//   refs/tarvo/checkpoints/<id> in the repository, one per listed checkpoint
//
// A Store lives for one operation; nothing is cached between operations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checkpoints/git_runner.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::checkpoints {

inline constexpr std::string_view kRefPrefix = "refs/tarvo/checkpoints/";
inline constexpr size_t kMaxListedCheckpoints = 200;
inline constexpr uint64_t kMaxSnapshotFileBytes = 5 * 1024 * 1024;

struct TurnCheckpoint {
  std::string id;
  std::optional<std::string> session_id;
  std::string label;
  int64_t created_at = 0;
  std::string commit;
  std::string tree;
  std::vector<std::string> skipped_large_files;
};

// The content of checkpoints.json; checkpoints oldest first.
struct CheckpointMeta {
  std::string project_path;
  std::vector<TurnCheckpoint> checkpoints;
};

struct Store {
  GitRepo repo;  // git folder, the project path as work tree, the deadline
  std::filesystem::path meta_file;
  CheckpointMeta meta;
  // Where the application data folder lies inside the project, relative to
  // it, when the project holds it (a project opened at the home folder): that
  // folder is never staged, listed or restored.
  std::optional<std::string> data_folder;
};

// True when the work-tree-relative `path` is `folder` or lies below it.
bool is_within(std::string_view path, std::string_view folder);

Json checkpoint_json(const TurnCheckpoint& checkpoint);
Json meta_json(const CheckpointMeta& meta);
// Reads a list file's text; nullopt for anything that is not a valid list
// (bad UTF-8, bad JSON, trailing text, duplicate keys, wrong types, a commit
// that is not a full hexadecimal object id).
std::optional<CheckpointMeta> parse_meta(std::string_view text);

// Opens (creating when missing) the store of `project_path`. Every git run
// of the creation uses `deadline`; an existing repository is left as it is.
Result<Store> open_store_with_deadline(const std::filesystem::path& data_dir, const std::string& project_path,
                                       std::optional<Deadline> deadline);

// Brings the private index to the work tree's current state, leaving out
// ignored paths, regular files over 5 MiB, nested repositories and the data
// folder. Returns the skipped large paths (display text).
Result<std::vector<std::string>> stage_work_tree(const Store& store);

// Rewrites checkpoints.json whole through a temporary sibling.
Status write_meta(const Store& store);

}  // namespace tarvo::checkpoints
