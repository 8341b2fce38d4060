#include "skills/backups.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "skills/text_rules.h"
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
Result<bool> root_is_folder(const stdfs::path& root, bool missing_ok) {
  struct stat st;
  if (::lstat(root.c_str(), &st) != 0) {
    if (errno == ENOENT && missing_ok) return false;
    return fail(std::string(kBackupRootUninspectable) + os_error(errno));
  }
  if (!S_ISDIR(st.st_mode)) return fail(kBackupRootUnsafe);
  return true;
}

}  // namespace

Status safe_skill_backup_root(const stdfs::path& root) {
  if (TRY(root_is_folder(root, true))) return {};
  TRYV_CONTEXT(fs::make_dirs(root), kBackupRootUncreated);
  TRY(root_is_folder(root, false));
  return {};
}

std::string backup_run_token() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return std::to_string(::getpid()) + "-" + std::to_string(ns < 0 ? 0 : ns);
}

}  // namespace tarvo::skills
