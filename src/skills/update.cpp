#include "skills/update.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "skills/backups.h"
#include "skills/guarded_copy.h"
#include "skills/provenance.h"
#include "skills/text_rules.h"
#include "skills/tree.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

// 0 or the errno of the rename.
int rename_path(const stdfs::path& from, const stdfs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void remove_tree(const stdfs::path& path) {
  std::error_code ec;
  stdfs::remove_all(path, ec);
}

bool exists_followed(const stdfs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Steps 1 to 7: the installed tree hash, once everything says it may be
// replaced.
Result<std::string> verified_installed_tree(const SkillUpdateInput& in) {
  if (!in.pack) return fail(kUpdateNeedsPack);
  if (!in.expected_pack_lock || ascii_lower(*in.expected_pack_lock) != ascii_lower(in.pack->lock_sha256)) {
    return fail(kUpdateConfirmPack);
  }
  struct stat st;
  if (::lstat(in.installed.c_str(), &st) != 0) return fail_with(kUpdateInstalledUninspectable, errno);
  if (!S_ISDIR(st.st_mode)) return fail(kUpdateInstalledNotFolder);
  const auto record = read_skill_import_provenance(in.installed);
  if (!record) return fail(kUpdateNoRecord);
  if (record->schema != kProvenanceSchema || !record->installed_tree_sha256) return fail(kUpdateLegacy);
  if (!record->pack || record->pack->id != in.pack->id) return fail(kUpdateOtherPack);
  std::string tree = TRY(inspect_skill_tree(in.installed)).tree_sha256;
  if (tree != *record->installed_tree_sha256) return fail(kUpdateLocalChanges);
  if (tree != in.expected_installed_sha256) return fail(kUpdateChangedSincePreview);
  return tree;
}

}  // namespace

Result<SkillUpdateTransaction> update_imported_skill(const SkillUpdateInput& in) {
  const std::string tree = TRY(verified_installed_tree(in));
  const std::string own_name = in.installed.filename().native();
  const std::string_view digested = text::is_valid_utf8(own_name) ? std::string_view(own_name) : std::string_view();
  const SkillBackupPaths paths = in.backups ? skill_backup_paths(*in.backups, digested)
                                            : skill_backup_paths(in.skills_folder, digested);
  TRYV(safe_skill_backup_root(paths.root));
  const std::string token = backup_run_token();
  const stdfs::path stage = paths.root / (".stage-" + token);
  const stdfs::path old = paths.root / (".old-" + token);

  TRYV(copy_and_record_skill(in.source_skill, in.source_root, stage, in.source_name, in.expected_sha256, in.pack,
                             {in.documents}));
  // Its stamps tell whether the installed version moved during the copy.
  auto again = inspect_skill_tree(in.installed);
  if (!again || again->tree_sha256 != tree) {
    remove_tree(stage);
    if (!again) return fail(std::move(again.error()));
    return fail(kUpdateChangedDuring);
  }

  SkillUpdateTransaction tx{in.installed, paths.rollback, std::nullopt};
  if (exists_followed(paths.rollback)) {
    struct stat st;
    if (::lstat(paths.rollback.c_str(), &st) != 0) {
      const int err = errno;
      remove_tree(stage);
      return fail_with(kUpdatePreviousUninspectable, err);
    }
    if (!S_ISDIR(st.st_mode)) {
      remove_tree(stage);
      return fail(kUpdatePreviousUnsafe);
    }
    if (const int err = rename_path(paths.rollback, old)) {
      remove_tree(stage);
      return fail_with(kUpdatePreviousUnkept, err);
    }
    tx.set_aside = old;
  }
  if (const int err = rename_path(in.installed, paths.rollback)) {
    remove_tree(stage);
    if (tx.set_aside) rename_path(old, paths.rollback);
    return fail_with(kUpdateRollbackUncreated, err);
  }
  if (const int err = rename_path(stage, in.installed)) {
    const int restored = rename_path(paths.rollback, in.installed);
    if (tx.set_aside) rename_path(old, paths.rollback);
    remove_tree(stage);
    if (restored == 0) return fail_with(kUpdateRestored, err);
    return fail("atualização interrompida (" + os_error(err) + "); a restauração automática também falhou (" +
                os_error(restored) + "). A versão anterior permanece em " + path_text(paths.rollback));
  }
  // Both renames on the disk before the update is answered as made.
  auto synced = fs::fsync_dir(in.skills_folder);
  if (synced) synced = fs::fsync_dir(paths.root);
  if (!synced) {
    auto undone = rollback_skill_update(tx);
    if (!undone) return fail("atualização interrompida (" + synced.error() + "); " + undone.error());
    return fail(std::string(kUpdateRestored) + synced.error());
  }
  return tx;
}

void finalize_skill_update(const SkillUpdateTransaction& tx) {
  if (tx.set_aside) remove_tree(*tx.set_aside);
}

Status rollback_skill_update(const SkillUpdateTransaction& tx) {
  if (exists_followed(tx.installed)) {
    std::error_code ec;
    stdfs::remove_all(tx.installed, ec);
    if (ec) return fail(std::string(kUndoPartial) + os_error(ec.value()));
  }
  if (const int err = rename_path(tx.rollback, tx.installed)) return fail_with(kUndoInstalled, err);
  if (tx.set_aside && exists_followed(*tx.set_aside)) {
    if (const int err = rename_path(*tx.set_aside, tx.rollback)) return fail_with(kUndoPrevious, err);
  }
  return {};
}

}  // namespace tarvo::skills
