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
                           skill_backup_paths(in.place->names, digested), {}};
  staged.stage = std::string(kUpdateStagingPrefix) + staged.token;
  const int backups = in.place->backups.get();
  TRYV(copy_and_record_skill(in.source_skill, in.source_root, {backups, staged.stage}, in.source_name,
                             in.expected_sha256, in.pack, {in.documents, syncs}));
  struct stat st;
  if (::fstatat(backups, staged.stage.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = errno;
    fs::remove_tree_at(backups, staged.stage.c_str());
    return fail_with(kUpdateRecordUnwritten, err);
  }
  staged.record = {staged.paths.rollback.filename().native(), staged.stage,
                   held_name(kSetAsidePrefix, in.place->names.folder_digest, in.installed), st.st_dev, st.st_ino};
  return staged;
}

namespace {

// Puts the new version at the rollback copy's name. An older copy there
// trades places with it in one step, so that a whole rollback copy stands
// at that name at every moment, and stays under the staging name; without
// such a swap it is renamed aside first. The name the older copy went to;
// a failure moves back what had moved.
Result<std::optional<std::string>> take_rollback_name(int backups, const std::string& stage,
                                                      const std::string& rollback, const std::string& old,
                                                      bool older) {
  if (!older) {
    if (const int err = move_entry(backups, stage, backups, rollback)) return fail_with(kUpdateRollbackUncreated, err);
    return std::optional<std::string>();
  }
  const int exchanged = exchange_entries(backups, stage, backups, rollback);
  if (exchanged == 0) return std::optional<std::string>(stage);
  if (!exchange_unsupported(exchanged)) return fail_with(kUpdateRollbackUncreated, exchanged);
  if (const int err = move_entry(backups, rollback, backups, old)) return fail_with(kUpdatePreviousUnkept, err);
  if (const int err = move_entry(backups, stage, backups, rollback)) {
    move_entry(backups, old, backups, rollback);
    return fail_with(kUpdateRollbackUncreated, err);
  }
  return std::optional<std::string>(old);
}

// After a swap that failed with the installed version in place: the new
// version leaves the rollback copy's name again (for the staging name, to
// be removed) and the older copy goes back to it. Whether the staging name
// holds the new version (and not the older copy) afterwards.
bool give_back_rollback_name(int backups, const std::string& stage, const std::string& rollback,
                             const std::optional<std::string>& set_aside) {
  if (set_aside == stage) {
    if (exchange_entries(backups, stage, backups, rollback) == 0) return true;
    // Step by step then: the new version out of the way, the older copy back.
    const std::string aside = std::string(kUpdateStagingPrefix) + backup_run_token();
    if (move_entry(backups, rollback, backups, aside)) return false;
    fs::remove_tree_at(backups, aside.c_str());
    return move_entry(backups, stage, backups, rollback) == 0;
  }
  if (move_entry(backups, rollback, backups, stage)) fs::remove_tree_at(backups, rollback.c_str());
  if (set_aside) move_entry(backups, *set_aside, backups, rollback);
  return true;
}

}  // namespace

Result<SkillUpdateTransaction> update_imported_skill(const SkillsPlace& place, const StagedSkillUpdate& staged) {
  const int skills = place.skills.get();
  const int backups = place.backups.get();
  const std::string rollback = staged.paths.rollback.filename().native();
  const std::string& stage = staged.stage;
  SkillUpdateTransaction tx{staged.installed, rollback, std::nullopt};
  // What failed removes the staging folder (unless the older rollback copy
  // is what it holds), and puts back and syncs whatever had moved.
  bool stage_is_new = true;
  auto undone = [&](std::unexpected<std::string> failure) {
    if (stage_is_new) fs::remove_tree_at(backups, stage.c_str());
    (void)fs::sync_folders_at(skills, backups);
    return failure;
  };

  // Its stamps tell whether the installed version moved since it was checked.
  if (auto same = still_installed(place, staged); !same) return undone(std::unexpected(std::move(same.error())));

  struct stat st;
  const bool older = ::fstatat(backups, rollback.c_str(), &st, 0) == 0;
  if (older) {
    if (::fstatat(backups, rollback.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return undone(fail_with(kUpdatePreviousUninspectable, errno));
    }
    if (!S_ISDIR(st.st_mode)) return undone(fail(kUpdatePreviousUnsafe));
  }
  // Until the swap below, the rollback copy holds the incoming version: the
  // request's record tells the next operation to put the older one back.
  auto taken = take_rollback_name(backups, stage, rollback, staged.record.set_aside, older);
  if (!taken) return undone(std::unexpected(std::move(taken.error())));
  tx.set_aside = std::move(*taken);
  stage_is_new = tx.set_aside != stage;
  // The new version, at the rollback copy's name, then trades places with
  // the installed one in one step: the skill never leaves the skills folder,
  // whatever step a kill or a power cut stops the update at.
  const SwapOutcome swapped =
      swap_with_installed(skills, staged.installed, backups, rollback, place.names.folder_digest);
  if (swapped.err != 0 && !swapped.restored) {
    return undone(fail("atualização interrompida (" + os_error(swapped.err) +
                       "); a restauração automática também falhou. As versões da skill permanecem em " +
                       path_text(staged.paths.root)));
  }
  if (swapped.err != 0) {
    stage_is_new = give_back_rollback_name(backups, stage, rollback, tx.set_aside);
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
    const SwapOutcome swapped =
        swap_with_installed(skills, tx.installed, backups, tx.rollback, place.names.folder_digest);
    if (swapped.err != 0) return fail_with(swapped.restored ? kUndoInstalled : kUndoPartial, swapped.err);
    const std::string discarded = std::string(kUpdateStagingPrefix) + backup_run_token();
    if (const int err = move_entry(backups, tx.rollback, backups, discarded)) return fail_with(kUndoPartial, err);
    fs::remove_tree_at(backups, discarded.c_str());
  } else if (const int err = move_entry(backups, tx.rollback, skills, tx.installed)) {
    return fail_with(kUndoInstalled, err);
  }
  if (tx.set_aside && ::fstatat(backups, tx.set_aside->c_str(), &st, 0) == 0) {
    if (const int err = move_entry(backups, *tx.set_aside, backups, tx.rollback)) return fail_with(kUndoPrevious, err);
  }
  // Put back for the disk too, where it can be: a sync that fails leaves
  // the disk with what it held before the update was synced.
  (void)fs::sync_folders_at(skills, backups);
  return {};
}

}  // namespace tarvo::skills
