/*
 * Answers what a skill folder holds, from a process-wide memory of earlier walks where that still
 * matches the disk, and otherwise by walking the folder again. A lookup finds the entry by path
 * text and then compares its stamps with the folder. On a mismatch the walk runs, filling fresh
 * stamps as it reads, and its result is offered back to the memory. One mutex guards the map, the
 * recency list and the stamp total, but it is never held while the disk is looked at.
 */
#include "skills/tree.h"

#include <fcntl.h>

#include <cerrno>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "skills/text_rules.h"
#include "skills/tree_walk.h"
#include "support/os_error.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

// What is remembered at most: folders, stamps in all, and stamps of one
// folder (a skill holds at most 256 files, but any number of folders).
constexpr size_t kMaxRememberedFolders = 4096;
constexpr size_t kMaxRememberedStamps = 65536;
constexpr size_t kMaxStampsPerFolder = 2048;

struct Remembered {
  SkillTreeInspection inspection;  // without file digests
  TreeStamps stamps;
};

// The remembered walks, the least recently used forgotten first. Entries
// never change once put; readers check their stamps outside the lock.
class RememberedTrees {
 public:
  // Shared ownership lets the caller go on checking stamps after another thread has dropped the
  // entry. The splice moves the list node without invalidating the iterator kept in the map.
  std::shared_ptr<const Remembered> find(const stdfs::path& folder) {
    std::lock_guard lock(mutex_);
    const auto it = known_.find(folder.native());
    if (it == known_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second.position);
    return it->second.known;
  }

  void put(const stdfs::path& folder, std::shared_ptr<const Remembered> known) {
    std::lock_guard lock(mutex_);
    // An older entry for the same path must go first: emplace would not replace it, and its stamps
    // would stay in the total.
    drop_locked(folder.native());
    stamps_ += known->stamps.size();
    order_.push_front(folder.native());
    // The new entry sits at the front and eviction takes from the back. With 65000 stamps held,
    // adding 2000 makes 67000, so old folders go until at most 65536 remain. One folder's cap is
    // far below the total, so the entry just put survives.
    known_.emplace(folder.native(), Entry{std::move(known), order_.begin()});
    while (known_.size() > kMaxRememberedFolders || stamps_ > kMaxRememberedStamps) drop_locked(std::string(order_.back()));
  }

  void drop(const stdfs::path& folder) {
    std::lock_guard lock(mutex_);
    drop_locked(folder.native());
  }

  void clear() {
    std::lock_guard lock(mutex_);
    known_.clear();
    order_.clear();
    stamps_ = 0;
  }

 private:
  struct Entry {
    std::shared_ptr<const Remembered> known;
    std::list<std::string>::iterator position;
  };

  // The caller must hold the mutex. An unknown key is no error, which lets put call this for a new
  // folder.
  void drop_locked(const std::string& key) {
    const auto it = known_.find(key);
    if (it == known_.end()) return;
    stamps_ -= it->second.known->stamps.size();
    order_.erase(it->second.position);
    known_.erase(it);
  }

  std::mutex mutex_;
  std::list<std::string> order_;  // most recently used first
  std::unordered_map<std::string, Entry> known_;
  size_t stamps_ = 0;
};

RememberedTrees& remembered() {
  static RememberedTrees trees;
  return trees;
}

}  // namespace

bool is_license_file_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == "notice") return true;
  return lower.size() >= 7 &&
         (lower.starts_with("license") || lower.starts_with("copying") || lower.starts_with("notice."));
}

std::optional<SkillTreeInspection> remembered_skill_tree(const stdfs::path& folder) {
  auto known = remembered().find(folder);
  if (!known) return std::nullopt;
  if (known->stamps.unchanged(folder)) return known->inspection;
  remembered().drop(folder);
  return std::nullopt;
}

Result<SkillTreeInspection> inspect_skill_tree_with_size(const stdfs::path& folder, FileDigests file_digests) {
  const bool keep = file_digests == FileDigests::keep;
  // Remembered inspections carry no digests, so a caller that wants them always gets a real walk,
  // whose result still serves later calls.
  if (!keep) {
    if (auto known = remembered_skill_tree(folder)) return std::move(*known);
  }
  TreeStamps stamps;
  WalkResult walked = TRY(walk_skill_tree(folder, {.keep_digests = keep, .stamps = &stamps}));
  // Must come before the move below, because it copies the inspection.
  remember_skill_tree(folder, walked.inspection, std::move(stamps));
  return std::move(walked.inspection);
}

Result<SkillTreeSummary> inspect_skill_tree(const stdfs::path& folder) {
  SkillTreeInspection done = TRY(inspect_skill_tree_with_size(folder, FileDigests::skip));
  return SkillTreeSummary{std::move(done.tree_sha256), std::move(done.license_files)};
}

Result<SkillTreeSummary> inspect_skill_tree_at(int folder_fd, const stdfs::path& remembered_as) {
  if (auto known = remembered().find(remembered_as); known && known->stamps.unchanged_at(folder_fd)) {
    return SkillTreeSummary{known->inspection.tree_sha256, known->inspection.license_files};
  }
  // Opening "." gives the walk a readable descriptor of its own, even when folder_fd is O_PATH,
  // and leaves the caller's open.
  Fd folder(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!folder) return fail_with(kTreeFolderUnreadable, errno);
  TreeStamps stamps;
  WalkResult walked = TRY(walk_skill_tree(std::move(folder), {.stamps = &stamps}));
  remember_skill_tree(remembered_as, walked.inspection, std::move(stamps));
  return SkillTreeSummary{std::move(walked.inspection.tree_sha256), std::move(walked.inspection.license_files)};
}

void remember_skill_tree(const stdfs::path& folder, const SkillTreeInspection& inspection, TreeStamps stamps) {
  // Unsettled stamps would fail every later check, so storing them would only take up room.
  if (!stamps.settled() || stamps.size() > kMaxStampsPerFolder) return;
  auto known = std::make_shared<Remembered>(Remembered{inspection, std::move(stamps)});
  // Cleared before put, as entries are shared without a lock from then on.
  known->inspection.file_digests.clear();
  remembered().put(folder, std::move(known));
}

void forget_skill_trees() { remembered().clear(); }

}  // namespace tarvo::skills
