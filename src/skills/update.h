// One update of an imported pack skill, in two halves so that a request
// can make the new versions of many skills durable at once. First the new
// version is built complete in the backup root (".stage-<token>"), once
// everything says the installed one may be replaced; then, with the copy on
// the disk, the new version takes the rollback copy's name (trading places
// with an older copy there, or setting it aside at a held name) and then
// trades places with the installed one, all through the descriptors of the
// request's SkillsPlace. Between those two steps the rollback copy holds
// the incoming version: the request's record (update_record.h), on the disk
// with the copies, lets the next operation under the backup root's lock put
// the older copy back should a kill stop it there. The caller syncs both
// folders before it answers. The transaction can then be finalised (the
// set-aside copy removed) or rolled back (everything put back) when a later
// skill of the same request fails.
//
//   auto staged = TRY(skills::stage_skill_update({...}, CopySync::caller));
//   TRYV(barrier.sync());
//   auto tx = TRY(skills::update_imported_skill(place, staged));
//   if (fs::sync_folders_at(...)) { skills::rollback_skill_update(place, tx); ... }
//   skills::finalize_skill_update(place, tx);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "skills/backups.h"
#include "skills/guarded_copy.h"
#include "skills/pack_details.h"
#include "skills/source_documents.h"
#include "skills/update_record.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kUpdateNeedsPack = "atualizações seguras exigem um pack manifestado";
inline constexpr std::string_view kUpdateConfirmPack = "confirme novamente a prévia do pack antes de atualizar";
inline constexpr std::string_view kUpdateInstalledUninspectable = "não foi possível verificar a skill instalada: ";
inline constexpr std::string_view kUpdateInstalledNotFolder = "a skill instalada não é uma pasta local segura";
inline constexpr std::string_view kUpdateNoRecord =
    "a skill instalada não tem integridade verificável e foi preservada";
inline constexpr std::string_view kUpdateLegacy = "a instalação antiga não tem hash de integridade; ela foi preservada";
inline constexpr std::string_view kUpdateOtherPack = "a skill instalada pertence a outro pack e foi preservada";
inline constexpr std::string_view kUpdateLocalChanges =
    "a skill instalada tem alterações locais; elas foram preservadas";
inline constexpr std::string_view kUpdateChangedSincePreview =
    "a skill mudou desde a prévia; escaneie novamente antes de atualizar";
inline constexpr std::string_view kUpdateChangedDuring =
    "a skill instalada mudou durante a atualização; as alterações locais foram preservadas";
inline constexpr std::string_view kUpdatePreviousUninspectable = "não foi possível inspecionar a versão anterior: ";
inline constexpr std::string_view kUpdatePreviousUnsafe =
    "o rollback existente não é uma pasta segura; ele foi preservado";
inline constexpr std::string_view kUpdatePreviousUnkept = "não foi possível preservar o rollback anterior: ";
inline constexpr std::string_view kUpdateRollbackUncreated = "não foi possível criar o rollback da skill: ";
inline constexpr std::string_view kUpdateRestored = "atualização interrompida e versão anterior restaurada: ";
inline constexpr std::string_view kUndoPartial = "não foi possível reverter a atualização parcial: ";
inline constexpr std::string_view kUndoInstalled = "não foi possível restaurar a skill anterior: ";
inline constexpr std::string_view kUndoPrevious = "não foi possível restaurar o rollback anterior: ";

// The names are those of entries of the request's SkillsPlace.
struct SkillUpdateTransaction {
  std::string installed;                 // the skill's folder, in the skills folder
  std::string rollback;                  // its rollback copy, in the backup root
  std::optional<std::string> set_aside;  // the older rollback copy there, while the request runs
};

struct SkillUpdateInput {
  std::filesystem::path source_skill;
  std::filesystem::path source_root;  // canonical
  const SkillsPlace* place = nullptr;
  std::string installed;  // the installed skill's folder name
  std::string source_name;
  std::optional<std::string> expected_sha256;
  std::optional<std::string> expected_pack_lock;
  std::string expected_installed_sha256;  // compared byte for byte
  std::optional<SkillPackDetails> pack;
  // The request's source documents, when it keeps them.
  InheritedDocuments* documents = nullptr;
};

// A new version built and checked in the backup root, not yet in place.
struct StagedSkillUpdate {
  std::string installed;  // the skill's folder, in the skills folder
  std::string tree;       // the installed tree's hash that the checks found
  std::string stage;      // the new version, in the backup root
  std::string token;      // the run token of its temporary names
  SkillBackupPaths paths;
  UpdateRecordEntry record;  // its line of the request's record
};

// Checks the installed skill against its record and the preview, then
// copies the new version into the staging folder (synced by itself, or left
// for the caller's barrier: `syncs`). On failure nothing of it remains. The
// caller writes every staged update's `record` before the first is placed.
Result<StagedSkillUpdate> stage_skill_update(const SkillUpdateInput& input, CopySync syncs);

// With the staged copy on the disk: checks that the installed folder still
// holds the tree it was staged against, puts the new version at the
// rollback copy's name (an older copy traded aside) and swaps it in; the caller then syncs both folders. On failure
// what it touched is back in place and synced, and the staging folder gone
// (see the messages).
Result<SkillUpdateTransaction> update_imported_skill(const SkillsPlace& place, const StagedSkillUpdate& staged);

// Removes the set-aside older rollback copy, unsynced (the caller syncs the
// backup root once for many); errors ignored.
void finalize_skill_update(const SkillsPlace& place, const SkillUpdateTransaction& transaction);

// Puts the previous version back in place and the older copy back at the
// rollback path, and syncs both folders (a failed sync is not reported).
Status rollback_skill_update(const SkillsPlace& place, const SkillUpdateTransaction& transaction);

}  // namespace tarvo::skills
