#include "skills/enabling.h"

#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "skills/scope.h"
#include "skills/skill_files.h"
#include "skills/text_rules.h"
#include "support/fs.h"
#include "support/os_error.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

bool exists_following_links(const stdfs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The rename and then the folder synced: a switch answered as made holds
// after a power cut, and one whose sync failed is undone.
Status rename_within(const stdfs::path& from, const stdfs::path& to, std::string_view failure) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(std::string(failure) + os_error(errno));
  if (auto synced = fs::fsync_dir(to.parent_path()); !synced) {
    ::rename(to.c_str(), from.c_str());
    return fail(std::string(failure) + synced.error());
  }
  return {};
}

Status enable(const stdfs::path& folder) {
  const stdfs::path enabled = folder / kSkillFile;
  const stdfs::path disabled = folder / kDisabledSkillFile;
  if (fs::is_file(enabled)) return {};
  if (!fs::is_file(disabled)) return fail(kDisabledFileMissing);
  return rename_within(disabled, enabled, kEnableFailed);
}

Status disable(const stdfs::path& folder) {
  const stdfs::path enabled = folder / kSkillFile;
  const stdfs::path disabled = folder / kDisabledSkillFile;
  if (!fs::is_file(enabled)) return {};  // already disabled, or nothing to disable
  if (exists_following_links(disabled)) return fail(kBothInstructionFiles);
  return rename_within(enabled, disabled, kDisableFailed);
}

}  // namespace

Result<std::string> set_vund_skill_enabled_blocking(const SetVundSkillEnabledRequest& request) {
  if (!safe_skill_folder_name(request.folder_name)) return fail(kInvalidFolderName);
  const stdfs::path skills_folder = TRY(skill_target_for(request.scope, request.project_path, request.binary));
  const stdfs::path folder = skills_folder / request.folder_name;
  if (!fs::is_dir(folder, fs::Links::follow)) return fail(kSkillFolderMissing);
  TRYV(request.enabled ? enable(folder) : disable(folder));
  return path_text(folder);
}

}  // namespace tarvo::skills
