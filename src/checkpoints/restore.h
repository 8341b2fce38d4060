// Restoring a checkpoint: modified and deleted files are checked out from the
// checkpoint's commit (at most 200 paths per git run), files added since are
// deleted. Nothing is rolled back on failure: what was restored stays
// restored, each file whole (written beside and renamed into place), and
// the rest stays as it was. That holds for a restore cut at its limit
// (kRestoreLimit) too. The caller holds CHECKPOINT_OPERATIONS. A path named by more than one file (names that are
// not UTF-8 shown alike) cannot be picked alone.
//
// A restore never destroys what the checkpoint did not save: a file is not
// checked out over a folder that holds anything nor below a file that stands
// where its folder was (unless the restore removes that file), and an added
// file is kept when the checkpoint could not have held it (ignored under the
// restored rules, or left out for its size) or when it is a nested
// repository, or when it existed outside the checkpoint at its capture.
// A special file (FIFO, socket) standing where a file is restored is kept,
// and a file git fails to check out is skipped while the rest goes on.
// Each such path is answered in "skipped" with its reason.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::checkpoints {

struct SkippedPath {
  std::string path;  // display text, as the diff lists it
  std::string reason;
};

struct CheckpointRestore {
  std::string checkpoint_id;
  std::vector<std::string> restored;
  std::vector<std::string> removed;
  std::optional<std::vector<SkippedPath>> skipped;  // set only when a path was skipped
};

constexpr auto kSkippedPath =
    record<SkippedPath>("SkippedPath", field("path", &SkippedPath::path), field("reason", &SkippedPath::reason));
constexpr auto kCheckpointRestore = record<CheckpointRestore>(
    "CheckpointRestore", field("checkpointId", &CheckpointRestore::checkpoint_id),
    field("restored", &CheckpointRestore::restored), field("removed", &CheckpointRestore::removed),
    omissible("skipped", &CheckpointRestore::skipped, kSkippedPath));

// `paths` absent selects every changed file; an empty list selects none.
Result<CheckpointRestore> restore_in(const std::filesystem::path& data_dir, const std::string& project_path,
                                     const std::string& checkpoint_id,
                                     const std::optional<std::vector<std::string>>& paths);

}  // namespace tarvo::checkpoints
