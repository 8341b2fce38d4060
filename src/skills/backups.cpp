#include "skills/backups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "mcp/scope.h"
#include "skills/text_rules.h"
#include "support/beneath.h"
#include "support/rename_no_replace.h"
#include "support/fs.h"
#include "support/hash.h"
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

SwapOutcome swap_with_installed(int skills, const std::string& installed, int backups, const std::string& other) {
  const int exchanged = exchange_entries(skills, installed, backups, other);
  if (!exchange_unsupported(exchanged)) return {exchanged, true};
  const std::string swap = std::string(kSwapPrefix) + backup_run_token();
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

int discard_skill(const SkillsPlace& place, const std::string& name) {
  const std::string staged = std::string(kUpdateStagingPrefix) + backup_run_token();
  const int moved = fs::rename_no_replace_at(place.skills.get(), name.c_str(), place.backups.get(), staged.c_str());
  return moved == 0 ? fs::remove_tree_at(place.backups.get(), staged.c_str())
                    : fs::remove_tree_at(place.skills.get(), name.c_str());
}

}  // namespace tarvo::skills
