// Swaps an imported skill with its rollback copy, once both are proved
// unchanged against their own provenance records. The replaced version
// becomes the new rollback copy, so a second rollback swaps them back. Both
// versions are checked and moved through the skills folder and the backup
// root held open, and a swap is on the disk before it is answered (one
// whose sync fails is swapped back).
//
//   auto result = TRY(skills::rollback_vund_skill_blocking(request));
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "registry/record.h"
#include "skills/requests.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kRollbackBadName = "nome de pasta de skill inválido";
inline constexpr std::string_view kRollbackNotImported = "não há uma skill importada com rollback disponível";
inline constexpr std::string_view kRollbackNoPrevious = "a versão anterior não está mais disponível";
inline constexpr std::string_view kRollbackCurrentNoHash = "a versão atual não tem hash de integridade";
inline constexpr std::string_view kRollbackPreviousNoHash = "a versão anterior não tem hash de integridade";
inline constexpr std::string_view kRollbackCurrentChanged =
    "a skill atual tem alterações locais; elas foram preservadas e a reversão foi cancelada";
inline constexpr std::string_view kRollbackPreviousChanged =
    "a versão anterior foi alterada; ela foi preservada e a reversão foi cancelada";
inline constexpr std::string_view kRollbackUnrestored = "não foi possível restaurar a versão anterior: ";
inline constexpr std::string_view kRollbackUnfinished = "não foi possível concluir a reversão: ";

struct RollbackVundSkillResult {
  std::string folder_name;
  std::optional<std::string> version;  // of the version installed after the swap
};

inline constexpr auto kRollbackVundSkillResult =
    record<RollbackVundSkillResult>("RollbackVundSkillResult", field("folderName", &RollbackVundSkillResult::folder_name),
                                    field("version", &RollbackVundSkillResult::version));

Result<RollbackVundSkillResult> rollback_vund_skill_blocking(const RollbackVundSkillRequest& request);

}  // namespace tarvo::skills
