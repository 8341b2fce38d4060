#include "skills/rollback.h"

#include <fcntl.h>

#include <cerrno>

#include "mcp/scope.h"
#include "skills/backups.h"
#include "skills/provenance.h"
#include "skills/scope.h"
#include "skills/skill_files.h"
#include "skills/tree.h"
#include "skills/update_record.h"
#include "support/beneath.h"
#include "support/fd.h"
#include "support/os_error.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

// The two versions of one skill: the installed folder and its rollback
// copy, each an entry of a folder held open.
struct Versions {
  int skills;
  std::string installed;
  int backups;
  std::string rollback;
  std::string folder_digest;
};

// A version's folder opened without following a link, and its record.
struct Version {
  Fd folder;
  std::optional<SkillImportProvenance> record;
};
Version open_version(int dir_fd, const std::string& name) {
  Version version{Fd(::openat(dir_fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), std::nullopt};
  if (version.folder) version.record = read_skill_import_provenance_at(version.folder.get());
  return version;
}

// Swaps the installed folder and the rollback copy, in one step where the
// file system can: a rollback cut short leaves the skill in one version.
Status swap_versions(const Versions& v) {
  const SwapOutcome swapped = swap_with_installed(v.skills, v.installed, v.backups, v.rollback, v.folder_digest);
  if (swapped.err == 0) return {};
  return fail_with(swapped.restored ? kRollbackUnrestored : kRollbackUnfinished, swapped.err);
}

}  // namespace

Result<RollbackVundSkillResult> rollback_vund_skill_blocking(const RollbackVundSkillRequest& request) {
  if (!safe_skill_folder_name(request.folder_name)) return fail(kRollbackBadName);
  const fs::ScopeFolder target = TRY(skill_target_of(request.scope, request.project_path, request.binary));
  const SkillBackupFolder names = skill_backup_folder(target.folder);
  const SkillBackupPaths paths = skill_backup_paths(names, request.folder_name);
  const Fd backups = TRY(open_skill_backup_root(target));
  const bool locked = TRY(lock_backup_root(backups.get()));
  const auto skills =
      TRY(fs::open_scope_folder(target, fs::Missing::absent, kRollbackNotImported, mcp::kVundOutsideProject));
  if (!skills) return fail(kRollbackNotImported);
  if (locked) {
    TRYV(remove_backup_leftovers(skills->get(), backups.get(), names));
  } else if (!TRY(read_update_records(backups.get(), names.folder_digest, path_text(names.root))).empty()) {
    // Without the lock, an update's record may be one under way or one cut
    // short: either way its rollback copies cannot be trusted yet.
    return fail(kUpdateRecordPending);
  }
  const Versions versions{skills->get(), request.folder_name, backups.get(), paths.rollback.filename().native(),
                          names.folder_digest};

  const Version current = open_version(versions.skills, versions.installed);
  if (!current.record) return fail(kRollbackNotImported);
  const Version previous = open_version(versions.backups, versions.rollback);
  if (!previous.record) return fail(kRollbackNoPrevious);
  if (!current.record->installed_tree_sha256) return fail(kRollbackCurrentNoHash);
  if (!previous.record->installed_tree_sha256) return fail(kRollbackPreviousNoHash);
  const auto current_tree = TRY(inspect_skill_tree_at(current.folder.get(), target.folder / versions.installed));
  if (current_tree.tree_sha256 != *current.record->installed_tree_sha256) return fail(kRollbackCurrentChanged);
  const auto previous_tree = TRY(inspect_skill_tree_at(previous.folder.get(), paths.rollback));
  if (previous_tree.tree_sha256 != *previous.record->installed_tree_sha256) return fail(kRollbackPreviousChanged);

  TRYV(swap_versions(versions));
  // On the disk before it is answered; a swap that cannot be synced is
  // swapped back.
  if (const int err = fs::sync_folders_at(versions.skills, versions.backups)) {
    if (swap_versions(versions)) (void)fs::sync_folders_at(versions.skills, versions.backups);
    return fail_with(kRollbackUnfinished, err);
  }
  RollbackVundSkillResult result{request.folder_name, std::nullopt};
  if (previous.record->pack) result.version = previous.record->pack->version;
  return result;
}

}  // namespace tarvo::skills
