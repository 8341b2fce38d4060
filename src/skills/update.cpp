#include "skills/update.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "skills/backups.h"
#include "skills/guarded_copy.h"
#include "skills/provenance.h"
#include "skills/text_rules.h"
#include "skills/tree.h"
#include "support/beneath.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/rename_no_replace.h"
#include "support/text.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

// 0 or the errno of the rename, which never replaces an entry that took
// the name meanwhile.
int move(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  return fs::rename_no_replace_at(from_dir, from.c_str(), to_dir, to.c_str());
}

// The installed folder, opened without following a link (step 3).
Result<Fd> open_installed(const SkillsPlace& place, const std::string& name) {
  const int skills = place.skills.get();
  struct stat st;
  if (::fstatat(skills, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail_with(kUpdateInstalledUninspectable, errno);
  }
  if (!S_ISDIR(st.st_mode)) return fail(kUpdateInstalledNotFolder);
  Fd folder(::openat(skills, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder && (errno == ELOOP || errno == ENOTDIR)) return fail(kUpdateInstalledNotFolder);
  if (!folder) return fail_with(kUpdateInstalledUninspectable, errno);
  return folder;
}

Result<std::string> installed_tree(const SkillsPlace& place, const std::string& name, int folder_fd) {
  return TRY(inspect_skill_tree_at(folder_fd, place.folder / name)).tree_sha256;
}

// Steps 1 to 7: the installed tree hash, once everything says it may be
// replaced. The record and the tree are read from one open folder.
Result<std::string> verified_installed_tree(const SkillUpdateInput& in) {
  if (!in.pack) return fail(kUpdateNeedsPack);
  if (!in.expected_pack_lock || ascii_lower(*in.expected_pack_lock) != ascii_lower(in.pack->lock_sha256)) {
    return fail(kUpdateConfirmPack);
  }
  const Fd installed = TRY(open_installed(*in.place, in.installed));
  const auto record = read_skill_import_provenance_at(installed.get());
  if (!record) return fail(kUpdateNoRecord);
  if (record->schema != kProvenanceSchema || !record->installed_tree_sha256) return fail(kUpdateLegacy);
  if (!record->pack || record->pack->id != in.pack->id) return fail(kUpdateOtherPack);
  std::string tree = TRY(installed_tree(*in.place, in.installed, installed.get()));
  if (tree != *record->installed_tree_sha256) return fail(kUpdateLocalChanges);
  if (tree != in.expected_installed_sha256) return fail(kUpdateChangedSincePreview);
  return tree;
}

// The installed folder as it stands after the copy (and its barrier):
// whatever holds its name now is what the renames will move.
Status still_installed(const SkillsPlace& place, const StagedSkillUpdate& staged) {
  const Fd installed = TRY(open_installed(place, staged.installed));
  if (TRY(installed_tree(place, staged.installed, installed.get())) != staged.tree) return fail(kUpdateChangedDuring);
  return {};
}

}  // namespace

Result<StagedSkillUpdate> stage_skill_update(const SkillUpdateInput& in, CopySync syncs) {
  std::string tree = TRY(verified_installed_tree(in));
  const std::string_view digested = text::is_valid_utf8(in.installed) ? std::string_view(in.installed) : "";
  StagedSkillUpdate staged{in.installed, std::move(tree), "", backup_run_token(),
                           skill_backup_paths(in.place->names, digested)};
  staged.stage = std::string(kUpdateStagingPrefix) + staged.token;
  TRYV(copy_and_record_skill(in.source_skill, in.source_root, {in.place->backups.get(), staged.stage}, in.source_name,
                             in.expected_sha256, in.pack, {in.documents, syncs}));
  return staged;
}

Result<SkillUpdateTransaction> update_imported_skill(const SkillsPlace& place, const StagedSkillUpdate& staged) {
  const int skills = place.skills.get();
  const int backups = place.backups.get();
  const std::string rollback = staged.paths.rollback.filename().native();
  const std::string& stage = staged.stage;
  const std::string old = std::string(kSetAsidePrefix) + staged.token;
  // What failed removes the staging folder, and puts back and syncs
  // whatever had moved.
  auto undone = [&](std::unexpected<std::string> failure) {
    fs::remove_tree_at(backups, stage.c_str());
    (void)fs::sync_folders_at(skills, backups);
    return failure;
  };

  // Its stamps tell whether the installed version moved since it was checked.
  if (auto same = still_installed(place, staged); !same) return undone(std::unexpected(std::move(same.error())));

  SkillUpdateTransaction tx{staged.installed, rollback, std::nullopt};
  struct stat st;
  if (::fstatat(backups, rollback.c_str(), &st, 0) == 0) {
    if (::fstatat(backups, rollback.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return undone(fail_with(kUpdatePreviousUninspectable, errno));
    }
    if (!S_ISDIR(st.st_mode)) return undone(fail(kUpdatePreviousUnsafe));
    if (const int err = move(backups, rollback, backups, old)) return undone(fail_with(kUpdatePreviousUnkept, err));
    tx.set_aside = old;
  }
  // The new version takes the rollback copy's name, then trades places with
  // the installed one in one step: the skill never leaves the skills folder,
  // whatever step a kill or a power cut stops the update at.
  if (const int err = move(backups, stage, backups, rollback)) {
    if (tx.set_aside) move(backups, old, backups, rollback);
    return undone(fail_with(kUpdateRollbackUncreated, err));
  }
  const SwapOutcome swapped = swap_with_installed(skills, staged.installed, backups, rollback);
  if (swapped.err != 0 && !swapped.restored) {
    return undone(fail("atualização interrompida (" + os_error(swapped.err) +
                       "); a restauração automática também falhou. As versões da skill permanecem em " +
                       path_text(staged.paths.root)));
  }
  if (swapped.err != 0) {
    // The new version leaves the rollback copy's name again (its copy goes).
    if (move(backups, rollback, backups, stage)) fs::remove_tree_at(backups, rollback.c_str());
    if (tx.set_aside) move(backups, old, backups, rollback);
    return undone(fail_with(kUpdateRestored, swapped.err));
  }
  return tx;
}

void finalize_skill_update(const SkillsPlace& place, const SkillUpdateTransaction& tx) {
  if (tx.set_aside) fs::remove_tree_at(place.backups.get(), tx.set_aside->c_str());
}

Status rollback_skill_update(const SkillsPlace& place, const SkillUpdateTransaction& tx) {
  const int skills = place.skills.get();
  const int backups = place.backups.get();
  struct stat st;
  if (::fstatat(skills, tx.installed.c_str(), &st, 0) == 0) {
    // The previous version trades places with the new one in one step, so
    // the skill never leaves the skills folder; the new one then goes from
    // the rollback copy's name under a staging name a later import clears.
    const SwapOutcome swapped = swap_with_installed(skills, tx.installed, backups, tx.rollback);
    if (swapped.err != 0) return fail_with(swapped.restored ? kUndoInstalled : kUndoPartial, swapped.err);
    const std::string discarded = std::string(kUpdateStagingPrefix) + backup_run_token();
    if (const int err = move(backups, tx.rollback, backups, discarded)) return fail_with(kUndoPartial, err);
    fs::remove_tree_at(backups, discarded.c_str());
  } else if (const int err = move(backups, tx.rollback, skills, tx.installed)) {
    return fail_with(kUndoInstalled, err);
  }
  if (tx.set_aside && ::fstatat(backups, tx.set_aside->c_str(), &st, 0) == 0) {
    if (const int err = move(backups, *tx.set_aside, backups, tx.rollback)) return fail_with(kUndoPrevious, err);
  }
  // Put back for the disk too, where it can be: a sync that fails leaves
  // the disk with what it held before the update was synced.
  (void)fs::sync_folders_at(skills, backups);
  return {};
}

}  // namespace tarvo::skills
