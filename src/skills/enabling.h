// Switching a skill on and off: one rename within its folder between
// "SKILL.md" and "SKILL.md.vund-disabled", so the instruction file is never
// missing halfway and never copied. The skill folder is opened once (inside
// a project never through a link that leads out) and the rename, made in
// it, is synced before it is answered. Switching to the state a skill
// already has changes nothing.
//
//   std::string folder = TRY(skills::set_vund_skill_enabled_blocking(request));
#pragma once

#include <string_view>

#include "skills/requests.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kInvalidFolderName = "nome de pasta de skill inválido";
inline constexpr std::string_view kSkillFolderMissing = "pasta de skill não encontrada";
inline constexpr std::string_view kDisabledFileMissing = "arquivo de skill desativado não encontrado";
inline constexpr std::string_view kBothInstructionFiles =
    "já existe um arquivo de skill desativado; confira a pasta manualmente";
// Something other than the skill's own file stands at "SKILL.md" (a link,
// a FIFO): reactivating would replace it.
inline constexpr std::string_view kEnabledNameTaken =
    "já existe uma entrada SKILL.md que não é um arquivo comum; confira a pasta manualmente";
// Something other than a common file stands at "SKILL.md": the agent may
// read it all the same, so a disable that passed it by would answer a skill
// still on as off.
inline constexpr std::string_view kEnabledNotCommonFile =
    "a entrada SKILL.md não é um arquivo comum; a skill não foi desativada, confira a pasta manualmente";
inline constexpr std::string_view kEnableFailed = "não foi possível reativar a skill: ";
inline constexpr std::string_view kDisableFailed = "não foi possível desativar a skill: ";

// Answers the skill folder's path as text. The folder name is checked
// (untrimmed) before the scope is resolved, so a bad name never runs the
// agent.
Result<std::string> set_vund_skill_enabled_blocking(const SetVundSkillEnabledRequest& request);

}  // namespace tarvo::skills
