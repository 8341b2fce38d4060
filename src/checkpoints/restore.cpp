#include "checkpoints/restore.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "checkpoints/inspect.h"
#include "checkpoints/messages.h"
#include "checkpoints/safe_path.h"
#include "support/fs.h"
#include "support/process.h"

namespace tarvo::checkpoints {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kOutsideProjectReason = "o caminho leva para fora da pasta do projeto";

std::string removal_failure(const std::string& path, std::string_view reason) {
  return std::string(kCannotRemove) + path + ": " + std::string(reason);
}

bool is_inside(const stdfs::path& root, const stdfs::path& candidate) {
  auto r = root.begin();
  auto c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

// Deletes one added file without following its final link. Its folder must
// resolve inside the project, so a linked folder cannot lead the deletion to
// a file elsewhere on disk. A file that is already gone counts as removed.
Status remove_added(const stdfs::path& root, const std::string& entry_path, const std::string& relative) {
  const stdfs::path target = root / relative;
  auto parent = fs::canonicalize(target.parent_path());
  if (!parent) {
    // A missing folder means the file is already gone.
    std::error_code ec;
    if (!stdfs::exists(stdfs::symlink_status(target.parent_path(), ec))) return {};
    return fail(removal_failure(entry_path, parent.error()));
  }
  auto canonical_root = fs::canonicalize(root);
  if (!canonical_root) return fail(removal_failure(entry_path, canonical_root.error()));
  if (!is_inside(*canonical_root, *parent)) return fail(removal_failure(entry_path, kOutsideProjectReason));
  const stdfs::path victim = *parent / target.filename();
  if (::unlink(victim.c_str()) != 0 && errno != ENOENT) {
    return fail(removal_failure(entry_path, process::os_error_text(errno)));
  }
  return {};
}

}  // namespace

Json restore_json(const CheckpointRestore& restore) {
  Json out = Json::object();
  out["checkpointId"] = restore.checkpoint_id;
  out["restored"] = restore.restored;
  out["removed"] = restore.removed;
  return out;
}

Result<CheckpointRestore> restore_in(const stdfs::path& data_dir, const std::string& project_path,
                                     const std::string& checkpoint_id,
                                     const std::optional<std::vector<std::string>>& paths) {
  const CheckpointDiff diff = TRY(diff_in(data_dir, project_path, checkpoint_id));
  const Store store = TRY(open_store_with_deadline(data_dir, project_path, std::nullopt));

  // Every requested path is checked before any file is touched.
  std::vector<CheckpointFileChange> selected;
  if (paths) {
    std::vector<std::string> wanted;
    for (const auto& p : *paths) wanted.push_back(TRY(safe_relative_path(p)));
    for (const auto& change : diff.files) {
      if (std::find(wanted.begin(), wanted.end(), change.path) != wanted.end()) selected.push_back(change);
    }
  } else {
    selected = diff.files;
  }

  CheckpointRestore result{checkpoint_id, {}, {}};
  for (const auto& change : selected) {
    if (change.status != "added") result.restored.push_back(change.path);
  }
  for (size_t i = 0; i < result.restored.size(); i += kPathsPerGitRun) {
    std::vector<std::string> args = {"--literal-pathspecs", "checkout", diff.checkpoint.commit, "--"};
    const size_t end = std::min(result.restored.size(), i + kPathsPerGitRun);
    args.insert(args.end(), result.restored.begin() + static_cast<ptrdiff_t>(i),
                result.restored.begin() + static_cast<ptrdiff_t>(end));
    TRYV(run_git(store.repo, args));
  }

  for (const auto& change : selected) {
    if (change.status != "added") continue;
    const std::string relative = TRY(safe_relative_path(change.path));
    TRYV(remove_added(stdfs::path(project_path), change.path, relative));
    result.removed.push_back(change.path);
  }
  return result;
}

}  // namespace tarvo::checkpoints
