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
#include "support/folder.h"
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

namespace {

// Deeper than any skill the import copies.
constexpr int kMaxLinkedDepth = 64;

// The bytes of the regular file `name` in a new file of that name.
int copy_file_at(int from_dir, const char* name, int to_dir) {
  const Fd in(::openat(from_dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in) return errno;
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  const Fd out(::openat(to_dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
  if (!out) return errno;
  char buffer[64 * 1024];
  while (true) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    if (!fs::write_all(out.get(), std::string_view(buffer, static_cast<size_t>(got)))) return EIO;
  }
}

int link_file_at(int from_dir, const char* name, int to_dir) {
  if (::linkat(from_dir, name, to_dir, name, 0) == 0) return 0;
  if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != EOPNOTSUPP) return errno;
  return copy_file_at(from_dir, name, to_dir);
}

int link_tree_at(int from_dir, const char* from, int to_dir, const char* to, int depth) {
  if (depth > kMaxLinkedDepth) return ELOOP;
  auto folder = fs::Folder::open_at(from_dir, from, fs::Links::refuse);
  if (!folder) return folder.error();
  struct stat st;
  if (::fstat(folder->fd(), &st) != 0) return errno;
  if (::mkdirat(to_dir, to, st.st_mode & 0777) != 0) return errno;
  const Fd made(::openat(to_dir, to, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!made) return errno;
  auto entries = folder->entries();
  if (!entries) return entries.error();
  for (const fs::FolderEntry& entry : *entries) {
    const auto kind = folder->kind(entry);
    if (!kind) return kind.error();
    const char* name = entry.name.c_str();
    int err = EINVAL;
    if (*kind == fs::EntryKind::folder) err = link_tree_at(folder->fd(), name, made.get(), name, depth + 1);
    if (*kind == fs::EntryKind::file) err = link_file_at(folder->fd(), name, made.get());
    if (err != 0) return err;
  }
  return 0;
}

}  // namespace

int link_copy_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  return link_tree_at(from_dir, from.c_str(), to_dir, to.c_str(), 0);
}

int discard_skill(const SkillsPlace& place, const std::string& name) {
  const std::string staged = std::string(kUpdateStagingPrefix) + backup_run_token();
  const int moved = fs::rename_no_replace_at(place.skills.get(), name.c_str(), place.backups.get(), staged.c_str());
  return moved == 0 ? fs::remove_tree_at(place.backups.get(), staged.c_str())
                    : fs::remove_tree_at(place.skills.get(), name.c_str());
}

}  // namespace tarvo::skills
