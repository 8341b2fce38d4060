#include "skills/rollback.h"

#include <cerrno>
#include <cstdio>

#include "skills/backups.h"
#include "skills/provenance.h"
#include "skills/scope.h"
#include "skills/skill_files.h"
#include "skills/tree.h"
#include "support/os_error.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

int rename_path(const stdfs::path& from, const stdfs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

Result<RollbackVundSkillResult> rollback_vund_skill_blocking(const RollbackVundSkillRequest& request) {
  if (!safe_skill_folder_name(request.folder_name)) return fail(kRollbackBadName);
  const stdfs::path skills_folder = TRY(skill_target_for(request.scope, request.project_path, request.binary));
  const stdfs::path installed = skills_folder / request.folder_name;
  const SkillBackupPaths paths = skill_backup_paths(skills_folder, request.folder_name);
  TRYV(safe_skill_backup_root(paths.root));

  const auto current = read_skill_import_provenance(installed);
  if (!current) return fail(kRollbackNotImported);
  const auto previous = read_skill_import_provenance(paths.rollback);
  if (!previous) return fail(kRollbackNoPrevious);
  if (!current->installed_tree_sha256) return fail(kRollbackCurrentNoHash);
  if (!previous->installed_tree_sha256) return fail(kRollbackPreviousNoHash);
  if (TRY(inspect_skill_tree(installed)).tree_sha256 != *current->installed_tree_sha256) {
    return fail(kRollbackCurrentChanged);
  }
  if (TRY(inspect_skill_tree(paths.rollback)).tree_sha256 != *previous->installed_tree_sha256) {
    return fail(kRollbackPreviousChanged);
  }

  const stdfs::path swap = paths.root / (".swap-" + backup_run_token());
  if (const int err = rename_path(installed, swap)) {
    return fail(std::string(kRollbackUnprepared) + os_error(err));
  }
  if (const int err = rename_path(paths.rollback, installed)) {
    rename_path(swap, installed);
    return fail(std::string(kRollbackUnrestored) + os_error(err));
  }
  if (const int err = rename_path(swap, paths.rollback)) {
    rename_path(installed, paths.rollback);
    rename_path(swap, installed);
    return fail(std::string(kRollbackUnfinished) + os_error(err));
  }
  RollbackVundSkillResult result{request.folder_name, std::nullopt};
  if (previous->pack) result.version = previous->pack->version;
  return result;
}

}  // namespace tarvo::skills
