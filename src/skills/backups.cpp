#include "skills/backups.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "mcp/scope.h"
#include "skills/skill_files.h"
#include "skills/text_rules.h"
#include "skills/update_record.h"
#include "support/beneath.h"
#include "support/folder.h"
#include "support/rename_no_replace.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/kernel_lock.h"
#include "support/os_error.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

constexpr size_t kDigestDigits = 16;

std::string short_digest(std::string_view bytes) { return hash::sha256_hex(bytes).substr(0, kDigestDigits); }

}  // namespace

SkillBackupFolder skill_backup_folder(const stdfs::path& skills_folder) {
  // "/a/skills/" names the same folder as "/a/skills"; "/" is its own parent.
  stdfs::path folder = skills_folder;
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  std::string folder_text = path_text(fs::canonicalize(skills_folder).value_or(skills_folder));
  std::replace(folder_text.begin(), folder_text.end(), '\\', '/');
  return {folder.parent_path() / kBackupRootName, short_digest(folder_text)};
}

SkillBackupPaths skill_backup_paths(const SkillBackupFolder& folder, std::string_view folder_name) {
  return {folder.root, folder.root / (folder.folder_digest + "-" + short_digest(folder_name) + ".previous")};
}

SkillBackupPaths skill_backup_paths(const stdfs::path& skills_folder, std::string_view folder_name) {
  return skill_backup_paths(skill_backup_folder(skills_folder), folder_name);
}

namespace {

// The root's own entry, not followed: a folder, not there, or a failure.
Result<bool> root_is_folder(int parent_fd, bool missing_ok) {
  struct stat st;
  if (::fstatat(parent_fd, kBackupRootName.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT && missing_ok) return false;
    return fail_with(kBackupRootUninspectable, errno);
  }
  if (!S_ISDIR(st.st_mode)) return fail(kBackupRootUnsafe);
  return true;
}

}  // namespace

Result<Fd> safe_skill_backup_root(int parent_fd) {
  const char* name = kBackupRootName.data();  // a literal: ends in a NUL
  if (!TRY(root_is_folder(parent_fd, true))) {
    if (const int err = fs::make_folder_at(parent_fd, name); err != 0 && err != EEXIST) {
      return fail_with(kBackupRootUncreated, err);
    }
    TRY(root_is_folder(parent_fd, false));
  }
  Fd root(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root && (errno == ELOOP || errno == ENOTDIR)) return fail(kBackupRootUnsafe);
  if (!root) return fail_with(kBackupRootUninspectable, errno);
  return root;
}

Result<Fd> open_skill_backup_root(const fs::ScopeFolder& target) {
  const fs::ScopeFolder parent{skill_backup_folder(target.folder).root.parent_path(), target.project};
  const auto opened = TRY(fs::open_scope_folder(parent, fs::Missing::make, kBackupRootUncreated,
                                                mcp::kVundOutsideProject));
  return safe_skill_backup_root(opened->get());
}

Result<SkillsPlace> open_skills_place(const fs::ScopeFolder& target, std::string_view prefix) {
  auto skills = TRY(fs::open_scope_folder(target, fs::Missing::make, prefix, mcp::kVundOutsideProject));
  Fd backups = TRY(open_skill_backup_root(target));
  return SkillsPlace{target.folder, skill_backup_folder(target.folder), std::move(*skills), std::move(backups)};
}

std::string backup_run_token() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return std::to_string(::getpid()) + "-" + std::to_string(ns < 0 ? 0 : ns);
}

int exchange_entries(int a_dir, const std::string& a, int b_dir, const std::string& b) {
  return ::renameat2(a_dir, a.c_str(), b_dir, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

bool exchange_unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

int move_entry(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  return fs::rename_no_replace_at(from_dir, from.c_str(), to_dir, to.c_str());
}

std::string held_name(std::string_view prefix, std::string_view folder_digest, const std::string& installed) {
  return std::string(prefix) + std::string(folder_digest) + "-" + backup_run_token() + "-" + installed;
}

SwapOutcome swap_with_installed(int skills, const std::string& installed, int backups, const std::string& other,
                                std::string_view folder_digest) {
  const int exchanged = exchange_entries(skills, installed, backups, other);
  if (!exchange_unsupported(exchanged)) return {exchanged, true};
  const std::string swap = held_name(kSwapPrefix, folder_digest, installed);
  if (swap.size() > NAME_MAX) return {ENAMETOOLONG, true};
  if (const int err = move_entry(skills, installed, backups, swap)) return {err, true};
  if (const int err = move_entry(backups, other, skills, installed)) {
    return {err, move_entry(backups, swap, skills, installed) == 0};
  }
  if (const int err = move_entry(backups, swap, backups, other)) {
    const bool back = move_entry(skills, installed, backups, other) == 0 && move_entry(backups, swap, skills, installed) == 0;
    return {err, back};
  }
  return {};
}

Result<bool> lock_backup_root(int backups) {
  const int err = fs::lock_exclusive_until(backups, fs::lock_deadline(kBackupRootLockWait));
  if (err == EWOULDBLOCK) return fail(kBackupRootBusy);
  return err == 0;
}

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && text.size() <= 20 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The length of the run token ("<pid>-<nanoseconds>") that `text` begins
// with, up to its end or to a '-' after it; 0 when it does not begin with one.
size_t run_token_length(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos || !all_digits(text.substr(0, dash))) return 0;
  const size_t end = std::min(text.find('-', dash + 1), text.size());
  return all_digits(text.substr(dash + 1, end - dash - 1)) ? end : 0;
}

// A staging name, or a set-aside or swap name of the old shape: a prefix
// and a run token alone.
bool temporary_name(std::string_view name) {
  for (const std::string_view prefix : {kImportStagingPrefix, kUpdateStagingPrefix, kSetAsidePrefix, kSwapPrefix}) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view token = name.substr(prefix.size());
    // An old swap name tells nothing of where its version belongs: kept.
    return prefix != kSwapPrefix && !token.empty() && run_token_length(token) == token.size();
  }
  return false;
}

// The installed name that `name`, a held_name with `prefix` for the skills
// folder `digest`, holds a version of; none for any other name.
std::optional<std::string> held_for(std::string_view name, std::string_view prefix, std::string_view digest) {
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  if (!rest.starts_with(digest) || rest.size() <= digest.size() || rest[digest.size()] != '-') return std::nullopt;
  rest.remove_prefix(digest.size() + 1);
  const size_t token = run_token_length(rest);
  if (token == 0 || token == rest.size()) return std::nullopt;
  const std::string_view installed = rest.substr(token + 1);
  if (!safe_skill_folder_name(installed)) return std::nullopt;
  return std::string(installed);
}

bool absent_at(int dir_fd, const std::string& name) {
  struct stat st;
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// The version held at `held` goes to the skill's name when that is empty
// and `installable` (a swap's), else to its rollback copy's name when that
// is empty, else away. Whether it moved (and so the folders need a sync).
bool settle_held(int skills, int backups, const std::string& held, const std::string& installed,
                 const SkillBackupFolder& names, bool installable) {
  struct stat st;
  if (::fstatat(backups, held.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    fs::remove_tree_at(backups, held.c_str());
    return false;
  }
  if (installable && absent_at(skills, installed)) return move_entry(backups, held, skills, installed) == 0;
  const std::string rollback = skill_backup_paths(names, installed).rollback.filename().native();
  if (absent_at(backups, rollback)) return move_entry(backups, held, backups, rollback) == 0;
  fs::remove_tree_at(backups, held.c_str());
  return false;
}

}  // namespace

Status remove_backup_leftovers(int skills, int backups, const SkillBackupFolder& names) {
  auto listing = fs::Folder::open_at(backups, ".", fs::Links::refuse);
  if (!listing) return {};
  const auto entries = listing->entries();
  if (!entries) return {};
  const auto records = TRY(read_update_records(backups, names.folder_digest, path_text(names.root)));
  // A swap cut short first: its version back at the skill's name (the
  // update not yet in) or at the rollback copy's (the update in, its
  // replaced version out), before the records judge the rollback copies.
  bool moved = false;
  for (const fs::FolderEntry& entry : *entries) {
    if (const auto swapped = held_for(entry.name, kSwapPrefix, names.folder_digest)) {
      moved = settle_held(skills, backups, entry.name, *swapped, names, true) || moved;
    }
  }
  // Then the records, before the names they point at are cleared.
  auto settled = settle_update_records(backups, records);
  if (!settled) {
    if (moved) (void)fs::sync_folders_at(skills, backups);
    return std::unexpected(std::move(settled.error()));
  }
  for (const fs::FolderEntry& entry : *entries) {
    if (temporary_name(entry.name)) {
      fs::remove_tree_at(backups, entry.name.c_str());
    } else if (const auto set_aside = held_for(entry.name, kSetAsidePrefix, names.folder_digest)) {
      moved = settle_held(skills, backups, entry.name, *set_aside, names, false) || moved;
    }
  }
  if (moved) (void)fs::sync_folders_at(skills, backups);
  return {};
}

int discard_skill(const SkillsPlace& place, const std::string& name) {
  const std::string staged = std::string(kUpdateStagingPrefix) + backup_run_token();
  const int moved = fs::rename_no_replace_at(place.skills.get(), name.c_str(), place.backups.get(), staged.c_str());
  return moved == 0 ? fs::remove_tree_at(place.backups.get(), staged.c_str())
                    : fs::remove_tree_at(place.skills.get(), name.c_str());
}

}  // namespace tarvo::skills
