// Restoring a checkpoint: modified and deleted files are checked out from the
// checkpoint's commit (at most 200 paths per git run), files added since are
// deleted. Nothing is rolled back on failure. The caller holds
// CHECKPOINT_OPERATIONS.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::checkpoints {

struct CheckpointRestore {
  std::string checkpoint_id;
  std::vector<std::string> restored;
  std::vector<std::string> removed;
};

Json restore_json(const CheckpointRestore& restore);

// `paths` absent selects every changed file; an empty list selects none.
Result<CheckpointRestore> restore_in(const std::filesystem::path& data_dir, const std::string& project_path,
                                     const std::string& checkpoint_id,
                                     const std::optional<std::vector<std::string>>& paths);

}  // namespace tarvo::checkpoints
