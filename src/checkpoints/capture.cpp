#include "checkpoints/capture.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "checkpoints/commit_object.h"
#include "checkpoints/messages.h"
#include "checkpoints/operations.h"
#include "support/file_system_sync.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/text.h"

namespace tarvo::checkpoints {

namespace {

constexpr int64_t kExpiryMarginMs = 1000;

int64_t now_unix_ms(const Clock& clock) { return std::max<int64_t>(clock.now_ms(), 0); }

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return out;
}

Result<Deadline> capture_deadline(const CaptureRequest& request, const CaptureOptions& options, const Clock& clock) {
  std::chrono::milliseconds budget = options.budget;
  if (request.expires_at) {
    const int64_t remaining = saturating_sub(*request.expires_at, now_unix_ms(clock));
    if (remaining <= kExpiryMarginMs) return fail(kExpired);
    budget = std::min(budget, std::chrono::milliseconds(remaining - kExpiryMarginMs));
  }
  return std::chrono::steady_clock::now() + budget;
}

std::string trimmed(const std::string& text) { return text::trim(text); }

// Drops the oldest entries beyond the limit, deleting their refs oldest first.
Status prune_list(Store& store) {
  auto& list = store.meta.checkpoints;
  if (list.size() <= kMaxListedCheckpoints) return {};
  const size_t excess = list.size() - kMaxListedCheckpoints;
  std::vector<TurnCheckpoint> removed(std::make_move_iterator(list.begin()),
                                      std::make_move_iterator(list.begin() + static_cast<ptrdiff_t>(excess)));
  list.erase(list.begin(), list.begin() + static_cast<ptrdiff_t>(excess));
  for (const auto& old : removed) {
    TRYV(run_git(store.repo, {"update-ref", "-d", std::string(kRefPrefix) + old.id}));
    forget_left_out(store, old.id);
  }
  return {};
}

}  // namespace

Result<TurnCheckpoint> create_in_with_expiry(const std::filesystem::path& data_dir, const CaptureRequest& request,
                                             const CaptureOptions& options) {
  const Clock& clock = options.clock ? *options.clock : system_clock();
  const Deadline deadline = TRY(capture_deadline(request, options, clock));
  // A list that cannot be read is set aside, bytes kept, and this capture
  // fails saying so: capturing on would leave a list without the earlier
  // checkpoints and the user unaware of it.
  Store store = TRY(open_store_with_deadline(data_dir, request.project_path, deadline, DamagedList::set_aside));
  // Resolved before the tree is read, so it names the folder captured.
  auto folder = fs::canonicalize(request.project_path);
  // Where a sync of the whole file system reports what it failed to write,
  // the capture's git runs sync nothing and the store is flushed in two
  // barriers: the objects, index and record before the ref that names the
  // commit, then the ref with the list's bytes before the list is renamed.
  const bool barriers = fs::file_system_sync_reports_errors();
  if (barriers) {
    TRYV(use_barriers(store));
    write_back_ahead(store);
  }
  auto staged = TRY(stage_work_tree(store, ListIgnored::yes));
  auto left_out = std::move(staged.ignored);
  left_out.insert(left_out.end(), staged.special.begin(), staged.special.end());
  const std::string tree = trimmed(TRY(run_git(store.repo, {"write-tree"})));

  const std::string label =
      text::take_chars(request.label.empty() ? std::string(kDefaultLabel) : request.label, kMaxLabelChars);
  std::optional<std::string> parent;
  if (!store.meta.checkpoints.empty()) parent = store.meta.checkpoints.back().commit;
  // Written here, not by a git run: covered by the barrier before the ref
  // like the objects write-tree made.
  const std::string commit = TRY(write_commit(store, tree, parent, label));

  TurnCheckpoint checkpoint;
  checkpoint.id = hash::uuid_v4();
  checkpoint.session_id = request.session_id;
  checkpoint.label = label;
  checkpoint.created_at = now_unix_ms(clock);
  checkpoint.commit = commit;
  checkpoint.tree = tree;
  checkpoint.skipped_large_files = std::move(staged.skipped_large);
  checkpoint.project_path = store.project;
  if (folder) checkpoint.folder = folder->native();
  checkpoint.left_out_count = left_out.size();

  TRYV(record_left_out(store, checkpoint.id, left_out));
  if (barriers) {
    TRYV(sync_repository(store));
    TRYV(adopt_capture_index(store));
  }
  TRYV(write_checkpoint_ref(store, checkpoint.id, commit));
  store.meta.checkpoints.push_back(checkpoint);
  TRYV(prune_list(store));
  if (!barriers) TRYV(sync_repository(store));
  TRYV(write_meta(store, commit));
  return checkpoint;
}

Result<TurnCheckpoint> create_turn_checkpoint(const std::filesystem::path& data_dir, const CaptureRequest& request,
                                              const CaptureOptions& options) {
  std::unique_lock guard(CHECKPOINT_OPERATIONS.mutex(), std::try_to_lock);
  if (!guard.owns_lock() || CHECKPOINT_OPERATIONS.poisoned()) return fail(kBusy);
  try {
    return create_in_with_expiry(data_dir, request, options);
  } catch (...) {
    // An operation that ends by a fault leaves the lock unusable for good,
    // like the serial executor does.
    CHECKPOINT_OPERATIONS.poison();
    throw;
  }
}

}  // namespace tarvo::checkpoints
