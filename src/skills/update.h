// One update of an imported pack skill: the new version is built complete
// in the backup root (".stage-<token>"), an older rollback copy is set
// aside (".old-<token>"), and two renames move the installed version to its
// rollback path and the new one into place, all through the descriptors of
// the request's SkillsPlace. The transaction can then be
// finalised (the set-aside copy removed) or rolled back (everything put
// back) when a later skill of the same request fails.
//
//   auto tx = TRY(skills::update_imported_skill({...}));
//   ...
//   skills::finalize_skill_update(place, tx);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "skills/backups.h"
#include "skills/pack_details.h"
#include "skills/source_documents.h"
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

// On failure what it touched is back in place (see the messages). Answered
// once both renames are on the disk.
Result<SkillUpdateTransaction> update_imported_skill(const SkillUpdateInput& input);

// Removes the set-aside older rollback copy; errors ignored.
void finalize_skill_update(const SkillsPlace& place, const SkillUpdateTransaction& transaction);

// Puts the previous version back in place and the older copy back at the
// rollback path, and syncs both folders (a failed sync is not reported).
Status rollback_skill_update(const SkillsPlace& place, const SkillUpdateTransaction& transaction);

}  // namespace tarvo::skills
