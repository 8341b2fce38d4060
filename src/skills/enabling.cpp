#include "skills/enabling.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "skills/scope.h"
#include "skills/skill_files.h"
#include "skills/text_rules.h"
#include "support/os_error.h"
#include "support/fs.h"
#include "support/own_folder.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

// The entry `name` of the skill folder, its own kind (a link not followed).
bool is_regular_file(int folder_fd, const std::string& name) {
  struct stat st;
  return ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The rename within the skill folder and then the folder synced: a switch
// answered as made holds after a power cut, and one whose sync failed is
// undone. It never replaces an entry put at the other name meanwhile.
Status rename_within(int folder_fd, const std::string& from, const std::string& to, std::string_view failure) {
  if (auto moved = fs::rename_durable_at(folder_fd, from.c_str(), folder_fd, to.c_str(), {.replace = false}); !moved) {
    return fail(std::string(failure) + moved.error().text());
  }
  return {};
}

const std::string kEnabled(kSkillFile);
const std::string kDisabled(kDisabledSkillFile);

// Whatever else stands at the other name (a link to the user's own file,
// one that leads nowhere, a FIFO) is theirs to look at: a switch that
// would replace it is refused.
Status enable(int folder_fd) {
  if (is_regular_file(folder_fd, kEnabled)) return {};
  if (!is_regular_file(folder_fd, kDisabled)) return fail(kDisabledFileMissing);
  if (fs::exists_at(folder_fd, kEnabled.c_str(), fs::Links::refuse)) return fail(kEnabledNameTaken);
  return rename_within(folder_fd, kDisabled, kEnabled, kEnableFailed);
}

Status disable(int folder_fd) {
  if (!is_regular_file(folder_fd, kEnabled)) {
    // Already disabled, or nothing to disable; but a link or a FIFO there is
    // still the skill's file to the agent.
    if (fs::exists_at(folder_fd, kEnabled.c_str(), fs::Links::refuse)) return fail(kEnabledNotCommonFile);
    return {};
  }
  if (fs::exists_at(folder_fd, kDisabled.c_str(), fs::Links::refuse)) return fail(kBothInstructionFiles);
  return rename_within(folder_fd, kEnabled, kDisabled, kDisableFailed);
}

}  // namespace

Result<std::string> set_vund_skill_enabled_blocking(const SetVundSkillEnabledRequest& request) {
  if (!safe_skill_folder_name(request.folder_name)) return fail(kInvalidFolderName);
  fs::ScopeFolder skill = TRY(skill_target_of(request.scope, request.project_path, request.binary));
  skill.folder /= request.folder_name;
  // Opened once: inside a project never through a link that leads out (nor
  // one swapped in meanwhile), so the rename stays in the project.
  const auto folder = fs::open_scope_folder(skill, fs::Missing::absent, kSkillFolderMissing, kSkillFolderMissing);
  if (!folder || !*folder) return fail(kSkillFolderMissing);
  TRYV(request.enabled ? enable((*folder)->get()) : disable((*folder)->get()));
  return path_text(skill.folder);
}

}  // namespace tarvo::skills
