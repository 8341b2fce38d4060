/*
 * Answers listings, diffs and single-file reads of a project's checkpoints by opening its store
 * under the inspection limit and running git on the private repository. Diffs and reads look the
 * id up through find_checkpoint first, so an entry that does not belong to the opened project
 * fails before git is given its commit. A diff also stages the work tree, so it changes the
 * store's index; restore runs that same step through diff_store on a store it opened with its own
 * limit.
 */
#include "checkpoints/inspect.h"

#include <algorithm>
#include <charconv>

#include "checkpoints/messages.h"
#include "checkpoints/safe_path.h"
#include "support/text.h"

namespace tarvo::checkpoints {

namespace {

// Only the first letter counts: a type change (T) reads as modified, like M.
std::string status_word(std::string_view status) {
  if (status.starts_with('A')) return "added";
  if (status.starts_with('D')) return "deleted";
  return "modified";
}

// An unsigned decimal as git prints a size; one leading "+" is accepted.
std::optional<uint64_t> parse_size(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A partly read number is refused: "12x" stops at the x, and a value past 64 bits sets ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

CheckpointFile not_found(std::string path) { return CheckpointFile{std::move(path), false, false, std::nullopt, false}; }

}  // namespace

Result<TurnCheckpoint> find_checkpoint(const Store& store, const std::string& id) {
  const auto& list = store.meta.checkpoints;
  auto it = std::find_if(list.begin(), list.end(), [&](const TurnCheckpoint& c) { return c.id == id && belongs_to(c, store); });
  if (it == list.end()) return fail(kCheckpointNotFound);
  return *it;
}

Result<std::vector<TurnCheckpoint>> list_in(const std::filesystem::path& data_dir, const std::string& project_path,
                                            const std::optional<std::string>& session_id) {
  const Store store = TRY(open_store_within(data_dir, project_path, kInspectionLimit));
  std::vector<TurnCheckpoint> out;
  for (auto it = store.meta.checkpoints.rbegin(); it != store.meta.checkpoints.rend(); ++it) {
    if (!belongs_to(*it, store)) continue;
    if (!session_id || it->session_id == session_id) out.push_back(*it);
  }
  return out;
}

Result<CheckpointDiff> diff_in(const std::filesystem::path& data_dir, const std::string& project_path,
                               const std::string& checkpoint_id) {
  const Store store = TRY(open_store_within(data_dir, project_path, kInspectionLimit));
  return diff_store(store, checkpoint_id);
}

Result<CheckpointDiff> diff_store(const Store& store, const std::string& checkpoint_id) {
  CheckpointDiff diff{TRY(find_checkpoint(store, checkpoint_id)), {}};
  // Must precede the diff: --cached compares the commit with the index, so unstaged edits would go
  // unseen.
  TRYV(stage_work_tree(store));
  // With --no-renames each record is exactly a status and a path; a rename arrives as one deletion
  // and one addition.
  const std::string output = TRY(
      run_git_bytes(store.repo, {"diff", "--cached", "--name-status", "--no-renames", "-z", diff.checkpoint.commit}));
  auto pieces = text::split_nul(output);
  // Pieces M, a.txt, D, b.txt are read at i = 0 and 2; a status without a path is dropped.
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    // An older checkpoint may hold the data folder: restoring it would undo
    // the store itself.
    if (store.data_folder && is_within(pieces[i + 1], *store.data_folder)) continue;
    // Braces evaluate left to right, so the display text is made before the raw name is moved
    // away.
    diff.files.push_back(
        CheckpointFileChange{text::lossy_utf8(pieces[i + 1]), status_word(pieces[i]), std::move(pieces[i + 1])});
  }
  return diff;
}

Result<CheckpointFile> read_file_in(const std::filesystem::path& data_dir, const std::string& project_path,
                                    const std::string& checkpoint_id, const std::string& relative_path) {
  const Store store = TRY(open_store_within(data_dir, project_path, kInspectionLimit));
  const TurnCheckpoint checkpoint = TRY(find_checkpoint(store, checkpoint_id));
  const std::string path = TRY(safe_relative_path(relative_path));
  const std::string object = checkpoint.commit + ":" + path;

  auto size_text = run_git(store.repo, {"cat-file", "-s", object});
  // git answering that the checkpoint has no such file is not git failing
  // to run (cut at the limit, say).
  if (!size_text && size_text.error().starts_with(kGitCannotRun)) return fail(size_text.error());
  if (!size_text) return not_found(path);
  const auto size = parse_size(text::trim(*size_text));
  // Asking the size first avoids loading a large blob. Exactly 2097152 bytes is still read; an
  // unparsable size is answered as too large.
  if (!size || *size > kMaxReadBytes) return CheckpointFile{path, true, false, std::nullopt, true};

  const std::string content = TRY(run_git_bytes(store.repo, {"cat-file", "blob", object}));
  // A NUL after the first 8000 bytes goes unnoticed, and the content is answered as text.
  const size_t sniff = std::min(content.size(), kBinarySniffBytes);
  if (std::string_view(content).substr(0, sniff).find('\0') != std::string_view::npos) {
    return CheckpointFile{path, true, true, std::nullopt, false};
  }
  return CheckpointFile{path, true, false, text::lossy_utf8(content), false};
}

}  // namespace tarvo::checkpoints
