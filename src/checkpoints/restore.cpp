#include "checkpoints/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "checkpoints/inspect.h"
#include "checkpoints/messages.h"
#include "checkpoints/safe_path.h"
#include "support/beneath.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::checkpoints {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kOutsideProjectReason = "o caminho leva para fora da pasta do projeto";
// Files a checkpoint holds are at most kMaxSnapshotFileBytes; older stores
// may hold larger ones, up to this.
constexpr uint64_t kMaxRestoredFileBytes = 1ull << 30;

std::string removal_failure(const std::string& path, std::string_view reason) {
  return std::string(kCannotRemove) + path + ": " + std::string(reason);
}

// Deletes one added file through its folder, opened from the project
// folder one name at a time without following a link, so a folder on the
// way that is (or becomes) a link cannot lead the deletion elsewhere. A file
// that is already gone, or whose folder is, counts as removed.
Status remove_added(int root_fd, const std::string& entry_path, const std::string& relative) {
  const stdfs::path path(relative);
  auto folder = fs::open_folder_beneath(root_fd, path.parent_path());
  if (!folder && folder.error() == ENOENT) return {};
  if (!folder && (folder.error() == ELOOP || folder.error() == ENOTDIR)) {
    return fail(removal_failure(entry_path, kOutsideProjectReason));
  }
  if (!folder) return fail(removal_failure(entry_path, os_error(folder.error())));
  if (::unlinkat(folder->get(), path.filename().c_str(), 0) != 0) {
    if (errno == ENOENT) return {};
    return fail(removal_failure(entry_path, os_error(errno)));
  }
  // Answered as removed, it stays removed after a power cut.
  if (const int err = fs::sync_folder_at(folder->get())) return fail(removal_failure(entry_path, os_error(err)));
  return {};
}

// A folder that holds anything, or whose content cannot be read: git would
// delete it whole to write a file in its place.
bool is_folder_with_content(const stdfs::path& path) {
  if (!fs::is_dir(path)) return false;
  std::error_code ec;
  const stdfs::directory_iterator it(path, ec);
  return ec || it != stdfs::directory_iterator();
}

// True when a folder on the way to `raw` is now something else than a folder
// or a link: git would delete that file to write `raw` below it.
bool below_a_file(const stdfs::path& root, const std::string& raw) {
  for (size_t slash = raw.find('/'); slash != std::string::npos; slash = raw.find('/', slash + 1)) {
    struct stat st;
    if (::lstat((root / raw.substr(0, slash)).c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

bool is_nested_repository(const stdfs::path& path) {
  return fs::is_dir(path) && fs::exists(path / ".git", fs::Links::refuse);
}

// The index entries that the ignore rules now in the work tree (those the
// checkouts just put back) ignore.
Result<std::set<std::string>> ignored_entries(const GitRepo& repo) {
  const std::string listing =
      TRY(run_git_bytes(repo, {"ls-files", "-z", "--cached", "--ignored", "--exclude-standard"}));
  auto paths = text::split_nul(listing);
  return std::set<std::string>(std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
}

// The paths that stayed out of the checkpoint although they existed when it
// was captured; a folder entry ends in "/" and covers what lies below it.
class LeftOut {
 public:
  explicit LeftOut(std::vector<std::string> paths) : paths_(paths.begin(), paths.end()) {}
  bool covers(const std::string& raw) const {
    if (paths_.contains(raw)) return true;
    for (size_t slash = raw.find('/'); slash != std::string::npos; slash = raw.find('/', slash + 1)) {
      if (paths_.contains(raw.substr(0, slash + 1))) return true;
    }
    return false;
  }

 private:
  std::set<std::string> paths_;
};

bool is_special_file(const stdfs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

// Where a restore writes: the project folder, and the store's own work tree
// that git checks out into. git never writes into the project itself: each
// file it checked out is copied in through folders opened beneath the
// project (copy_in), so a folder swapped for a link while the restore runs
// cannot lead a write outside.
struct RestoreTarget {
  Fd root;              // the project folder
  stdfs::path tree;     // the store's work tree, emptied for each restore
};

// Opens the folder `relative` below the project for a file put back there,
// as git's checkout would make it: a missing folder is made, and a link in
// the way (an added link standing where the checkpoint had a folder) is
// replaced by a folder. Anything else in the way fails (ENOTDIR).
std::expected<Fd, int> restored_folder(int root_fd, const stdfs::path& relative) {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Fd current(::openat(root_fd, ".", kFlags));
  if (!current) return std::unexpected(errno);
  for (const auto& part : relative) {
    const char* name = part.c_str();
    Fd next;
    // A few tries: each one makes or clears the entry a swapper may change.
    for (int attempt = 0; attempt < 3 && !next; ++attempt) {
      next = Fd(::openat(current.get(), name, kFlags));
      if (next) break;
      struct stat st;
      if (errno == ENOENT) {
        if (::mkdirat(current.get(), name, 0777) != 0) {
          if (errno != EEXIST) return std::unexpected(errno);
        } else if (const int err = fs::sync_folder_at(current.get())) {
          // The folder made must outlast a power cut, or so would not the
          // file restored into it; left there, the next restore would take
          // it for one on the disk (a lost write-back is reported once).
          ::unlinkat(current.get(), name, AT_REMOVEDIR);
          return std::unexpected(err);
        }
      } else if ((errno == ELOOP || errno == ENOTDIR) && ::fstatat(current.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(st.st_mode)) {
        if (::unlinkat(current.get(), name, 0) != 0 && errno != ENOENT) return std::unexpected(errno);
      } else {
        return std::unexpected(errno == ELOOP ? ENOTDIR : errno);
      }
    }
    if (!next) return std::unexpected(ENOTDIR);
    current = std::move(next);
  }
  return current;
}

// The mode of a file put back over `old`: the checkpoint tells whether it
// runs, the file that stands there who may read and write it. A class that
// may read it may run it where the checkpoint says so; no class gains a
// read or a write, so a private file stays private.
mode_t restored_mode(mode_t checkpoint, mode_t old) {
  const mode_t allowed = old | ((old & 0444) >> 2);
  return checkpoint & allowed & 0777;
}

// Puts the entry `raw` of the store's work tree in its place in the project:
// a file written whole (synced, renamed over what stood there), a link made
// afresh beside and renamed over it. An empty folder in its place goes
// first, as git's checkout would remove it. 0 or the errno.
int copy_in(const RestoreTarget& target, const std::string& raw) {
  const stdfs::path relative(raw);
  const stdfs::path source = target.tree / relative;
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0) return errno;
  auto folder = restored_folder(target.root.get(), relative.parent_path());
  if (!folder) return folder.error();
  const std::string name = relative.filename().native();
  struct stat there;
  if (::fstatat(folder->get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode) &&
      ::unlinkat(folder->get(), name.c_str(), AT_REMOVEDIR) != 0) {
    return errno;
  }
  if (S_ISLNK(st.st_mode)) {
    std::string link(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(source.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    link.resize(static_cast<size_t>(n));
    const std::string tmp = "." + fs::temp_sibling(name).native();
    if (::symlinkat(link.c_str(), folder->get(), tmp.c_str()) != 0) return errno;
    if (::renameat(folder->get(), tmp.c_str(), folder->get(), name.c_str()) != 0) {
      const int err = errno;
      ::unlinkat(folder->get(), tmp.c_str(), 0);
      return err;
    }
    return fs::sync_folder_at(folder->get());
  }
  if (!S_ISREG(st.st_mode)) return EINVAL;
  auto bytes = fs::read_bounded(source, kMaxRestoredFileBytes, fs::Links::refuse);
  if (!bytes) return bytes.error().err;
  if (bytes->truncated) return EFBIG;
  mode_t mode = st.st_mode & 0777;
  if (::fstatat(folder->get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(there.st_mode)) {
    mode = restored_mode(mode, there.st_mode);
  }
  auto written = fs::write_atomic_at(folder->get(), name, bytes->bytes, {.mode = mode});
  return written ? 0 : written.error().err;
}

void add_skipped(CheckpointRestore& result, SkippedPath skipped) {
  if (!result.skipped) result.skipped.emplace();
  result.skipped->push_back(std::move(skipped));
}

// Checks the paths out into the store's work tree, at most 200 per git run,
// and copies each into the project. A run that fails is tried again path by
// path, so that one file (whose content the store lost) fails only itself:
// such a path, or one that cannot be copied in, is answered in `skipped`
// with the reason and the rest is restored. Only git that cannot run at all
// (cut at the restore's limit, say) ends the restore. Answers the raw paths
// written.
Result<std::set<std::string>> checkout_sparing(const GitRepo& repo, const RestoreTarget& target,
                                               const std::string& commit, const std::vector<std::string>& raws,
                                               const std::vector<CheckpointFileChange>& changes,
                                               CheckpointRestore& result) {
  const std::vector<std::string> head = {"--literal-pathspecs", "checkout", commit, "--"};
  std::set<std::string> written;
  auto skip = [&](const std::string& raw, const std::string& reason) {
    const auto change = std::find_if(changes.begin(), changes.end(), [&](const auto& c) { return c.raw == raw; });
    add_skipped(result, {change == changes.end() ? text::lossy_utf8(raw) : change->path,
                       std::string(kNotRestored) + reason});
  };
  auto copy = [&](const std::string& raw) {
    if (const int err = copy_in(target, raw)) return skip(raw, os_error(err));
    written.insert(raw);
  };
  for (size_t i = 0; i < raws.size(); i += kPathsPerGitRun) {
    const auto first = raws.begin() + static_cast<ptrdiff_t>(i);
    const std::vector<std::string> batch(first, first + static_cast<ptrdiff_t>(std::min(kPathsPerGitRun, raws.size() - i)));
    std::vector<std::string> args = head;
    args.insert(args.end(), batch.begin(), batch.end());
    if (run_git_bytes_in(repo, target.tree, args)) {
      for (const auto& raw : batch) copy(raw);
      continue;
    }
    for (const auto& raw : batch) {
      std::vector<std::string> one = head;
      one.push_back(raw);
      auto ran = run_git_bytes_in(repo, target.tree, one);
      if (ran) {
        copy(raw);
        continue;
      }
      if (ran.error().starts_with(kGitCannotRun)) return fail(ran.error());
      skip(raw, ran.error());
    }
  }
  return written;
}

// The store's work tree for one restore, emptied before and after it. The
// store's lock is held throughout, so what an earlier restore that was
// killed left there is nobody's.
class RestoreTree {
 public:
  static Result<RestoreTree> prepare(const Store& store) {
    const stdfs::path tree = store.meta_file.parent_path() / "restore";
    std::error_code ec;
    stdfs::remove_all(tree, ec);
    if (ec) return fail(os_error(ec.value()));
    TRYV(fs::make_dirs(tree, fs::Durability::scratch));
    return RestoreTree(tree);
  }
  RestoreTree(RestoreTree&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  RestoreTree& operator=(RestoreTree&&) = delete;
  ~RestoreTree() {
    std::error_code ignored;
    if (!path_.empty()) stdfs::remove_all(path_, ignored);
  }
  const stdfs::path& path() const { return path_; }

 private:
  explicit RestoreTree(stdfs::path path) : path_(std::move(path)) {}
  stdfs::path path_;
};

// The changes to restore: the requested ones (every path checked before any
// file is touched), or all of them.
Result<std::vector<CheckpointFileChange>> select_changes(const CheckpointDiff& diff,
                                                        const std::optional<std::vector<std::string>>& paths) {
  if (!paths) return diff.files;
  std::vector<std::string> wanted;
  for (const auto& p : *paths) wanted.push_back(TRY(safe_relative_path(p)));
  // Counted and looked up by name, as many paths may be chosen among as
  // many changes.
  std::unordered_map<std::string_view, size_t> named;
  for (const auto& change : diff.files) ++named[change.path];
  // A display name stands for every raw name it replaces invalid bytes
  // in: picking one of them by it could restore or delete the wrong file.
  for (const auto& path : wanted) {
    if (const auto it = named.find(path); it != named.end() && it->second > 1) {
      return fail(std::string(kAmbiguousPath) + path);
    }
  }
  const std::unordered_set<std::string_view> chosen(wanted.begin(), wanted.end());
  std::vector<CheckpointFileChange> selected;
  for (const auto& change : diff.files) {
    if (chosen.contains(change.path)) selected.push_back(change);
  }
  return selected;
}

// Names go to git and to the system as their raw bytes; the answer shows
// their display text.
struct CheckoutPlan {
  std::vector<std::string> checkouts;
  std::vector<std::string> kept_folders;
  // Paths below a file that now stands where their folder was: checked out
  // only once the removals have taken that file away.
  std::vector<const CheckpointFileChange*> deferred;
};

CheckoutPlan plan_checkouts(const stdfs::path& root, const std::vector<CheckpointFileChange>& selected,
                            CheckpointRestore& result) {
  CheckoutPlan plan;
  for (const auto& change : selected) {
    if (change.status == "added") continue;
    if (is_special_file(root / change.raw)) {
      add_skipped(result, {change.path, std::string(kKeptSpecialFile)});
    } else if (is_folder_with_content(root / change.raw)) {
      plan.kept_folders.push_back(change.raw);
      add_skipped(result, {change.path, std::string(kKeptFolder)});
    } else if (below_a_file(root, change.raw)) {
      plan.deferred.push_back(&change);
    } else {
      plan.checkouts.push_back(change.raw);
    }
  }
  return plan;
}

// The added files to remove: not in a kept folder (kept whole, the files
// added in it included) and not too large to have been captured.
std::vector<const CheckpointFileChange*> plan_removals(const std::vector<CheckpointFileChange>& selected,
                                                       const CheckoutPlan& plan, const CheckpointDiff& diff,
                                                       CheckpointRestore& result) {
  std::vector<const CheckpointFileChange*> removals;
  const auto& large = diff.checkpoint.skipped_large_files;
  for (const auto& change : selected) {
    if (change.status != "added") continue;
    if (std::any_of(plan.kept_folders.begin(), plan.kept_folders.end(),
                    [&](const std::string& folder) { return is_within(change.raw, folder); })) {
      continue;
    }
    if (std::find(large.begin(), large.end(), change.path) != large.end()) {
      add_skipped(result, {change.path, std::string(kKeptLarge)});
      continue;
    }
    removals.push_back(&change);
  }
  return removals;
}

// A file the checkpoint's ignore rules ignored was never captured, so it
// looks added once those rules change; the checkouts put the rules back.
// It leaves the private index too, as a fresh staging would not take it.
Result<std::set<std::string>> unstage_ignored(const GitRepo& repo,
                                              const std::vector<const CheckpointFileChange*>& removals) {
  std::set<std::string> ignored;
  if (!removals.empty()) ignored = TRY(ignored_entries(repo));
  std::vector<std::string> unstage;
  for (const auto* change : removals) {
    if (ignored.contains(change->raw)) unstage.push_back(change->raw);
  }
  TRYV(run_in_batches(repo, {"--literal-pathspecs", "rm", "--cached", "--force", "--ignore-unmatch", "--quiet", "--"},
                      unstage));
  return ignored;
}

Status remove_files(const Store& store, const LeftOut& left_out, const stdfs::path& root, int root_fd,
                    const std::vector<const CheckpointFileChange*>& removals, const std::set<std::string>& checked_out,
                    CheckpointRestore& result) {
  const std::set<std::string> ignored = TRY(unstage_ignored(store.repo, removals));
  for (const auto* change : removals) {
    if (ignored.contains(change->raw)) {
      add_skipped(result, {change->path, std::string(kKeptIgnored)});
      continue;
    }
    // Ignored at capture by a rule the checkout cannot put back (the user's
    // global excludes): it existed before the checkpoint, so it is not new.
    if (left_out.covers(change->raw)) {
      add_skipped(result, {change->path, std::string(kKeptLeftOut)});
      continue;
    }
    const std::string relative = TRY(safe_relative_path(change->raw));
    // A link to a folder that a checkout has just replaced by the folder
    // itself is gone already.
    const auto below = checked_out.lower_bound(change->raw + "/");
    if (below != checked_out.end() && is_within(*below, change->raw) && fs::is_dir(root / relative)) {
      result.removed.push_back(change->path);
      continue;
    }
    if (is_nested_repository(root / relative)) {
      add_skipped(result, {change->path, std::string(kKeptNestedRepository)});
      continue;
    }
    TRYV(remove_added(root_fd, change->path, relative));
    result.removed.push_back(change->path);
  }
  return {};
}

// What the checkpoint left out, read before any file is touched when the
// restore may delete one: a record that cannot be read fails it whole.
Result<LeftOut> left_out_of(const Store& store, const TurnCheckpoint& checkpoint,
                            const std::vector<CheckpointFileChange>& selected) {
  if (std::none_of(selected.begin(), selected.end(), [](const auto& change) { return change.status == "added"; })) {
    return LeftOut({});
  }
  auto recorded = read_left_out(store, checkpoint);
  if (!recorded) return fail(std::string(kLeftOutUnreadable) + recorded.error());
  return LeftOut(std::move(*recorded));
}

// The deferred paths that no file stands above any more.
std::vector<std::string> late_checkouts(const stdfs::path& root, const CheckoutPlan& plan,
                                        CheckpointRestore& result) {
  std::vector<std::string> late;
  for (const auto* change : plan.deferred) {
    if (below_a_file(root, change->raw)) {
      add_skipped(result, {change->path, std::string(kKeptFileInFolderPlace)});
    } else {
      late.push_back(change->raw);
    }
  }
  return late;
}

// The project folder the checkpoint was captured from. A link to another
// folder that took the project's name since is refused: the restore would
// write into that folder and remove files from it. The folder is known by
// what it is, not by the path that leads to it: the captured folder,
// walked to by its canonical names, must be the very folder the project
// path opens now (the same folder mounted again elsewhere is), and both
// are held open from then on, so one swapped in after this check fails
// too. A captured folder that is gone cannot vouch for the one there now.
// An older checkpoint, which names no folder, opens the path.
Result<Fd> open_captured_folder(const stdfs::path& root, const TurnCheckpoint& checkpoint) {
  Fd now(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!now) return fail(kProjectFolderMissing);
  if (checkpoint.folder.empty()) return now;
  auto captured = fs::open_canonical_folder(checkpoint.folder);
  if (!captured) return fail(kProjectFolderReplaced);
  struct stat here {}, there {};
  if (::fstat(now.get(), &here) != 0 || ::fstat(captured->get(), &there) != 0 || here.st_dev != there.st_dev ||
      here.st_ino != there.st_ino) {
    return fail(kProjectFolderReplaced);
  }
  return std::move(*captured);
}

}  // namespace

Result<CheckpointRestore> restore_in(const stdfs::path& data_dir, const std::string& project_path,
                                     const std::string& checkpoint_id,
                                     const std::optional<std::vector<std::string>>& paths) {
  const Store store = TRY(open_store_within(data_dir, project_path, kRestoreLimit));
  const CheckpointDiff diff = TRY(diff_store(store, checkpoint_id));
  const stdfs::path root(project_path);
  const std::vector<CheckpointFileChange> selected = TRY(select_changes(diff, paths));
  const LeftOut left_out = TRY(left_out_of(store, diff.checkpoint, selected));

  CheckpointRestore result{checkpoint_id, {}, {}, std::nullopt};
  const CheckoutPlan plan = plan_checkouts(root, selected, result);
  const std::string& commit = diff.checkpoint.commit;
  const RestoreTree tree = TRY(RestoreTree::prepare(store));
  const RestoreTarget target{TRY(open_captured_folder(root, diff.checkpoint)), tree.path()};
  const std::set<std::string> checked_out =
      TRY(checkout_sparing(store.repo, target, commit, plan.checkouts, selected, result));
  const auto removals = plan_removals(selected, plan, diff, result);
  TRYV(remove_files(store, left_out, root, target.root.get(), removals, checked_out, result));
  const std::vector<std::string> late = late_checkouts(root, plan, result);
  std::set<std::string> written = checked_out;
  written.merge(TRY(checkout_sparing(store.repo, target, commit, late, selected, result)));

  // Restored paths are answered in diff order.
  for (const auto& change : selected) {
    if (change.status != "added" && written.contains(change.raw)) result.restored.push_back(change.path);
  }
  return result;
}

}  // namespace tarvo::checkpoints
