// The skills of an import source: a folder that is itself one skill (it
// holds its own "SKILL.md") gives the single entry "."; any other folder
// gives one entry per subfolder of its own that holds a "SKILL.md" file of
// its own, in the name order of listings (stable). Links are never taken,
// neither as the instruction file nor as a skill folder.
//
//   auto entries = TRY(skills::skill_directories(source));
//   auto parsed = TRY(skills::read_skill_pack_manifest(source, entries));
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "skills/skill_files.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kSourceUnlisted = "não foi possível listar a pasta escolhida: ";
inline constexpr std::string_view kSourceEntryUnreadable = "não foi possível ler uma pasta de skill: ";
inline constexpr std::string_view kSourceEntryUninspectable = "não foi possível inspecionar uma pasta de skill: ";

Result<std::vector<SkillEntry>> skill_directories(const std::filesystem::path& source);

// The folder name an entry is installed under: its own name, or for "."
// the source folder's last component as text (empty when it is missing or
// not UTF-8).
std::string skill_target_folder_name(const SkillEntry& entry, const std::filesystem::path& canonical_source);

}  // namespace tarvo::skills
