// The skill pack that Tarvo carries: published as an ordinary pack folder
// under "skill-packs" in the cache root, checked to be the expected pack,
// and answered as the `sourcePath` the preview and the import then read.
// A published folder is reused only when it holds exactly the carried
// files; one that was changed is left alone and the pack is published
// beside it.
//
//   auto prepared = TRY(skills::prepare_builtin_hadro_skill_pack_blocking());
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "embedded_tree/embedded_tree.h"
#include "registry/record.h"
#include "skills/text_rules.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kHadroPackFolder = "hadro-dev-team-1.0.0";
inline constexpr std::string_view kHadroPackId = "hadro-dev-team-quality";
inline constexpr std::string_view kHadroPackVersion = "1.0.0";
inline constexpr std::string_view kHadroPackLabel = "pack Hadro";

inline constexpr std::string_view kPackTableBadPath = "o pack interno contém um caminho de arquivo inválido";
inline constexpr std::string_view kPackTableDuplicate = "o pack interno contém arquivos duplicados";
inline constexpr std::string_view kPackTableIncomplete = "o pack interno não contém manifesto, LICENSE e NOTICE";
inline constexpr std::string_view kPackNoManifest = "o manifesto do pack interno Hadro está ausente";
inline constexpr std::string_view kPackIdentity = "a identidade do pack interno Hadro não confere";

struct PreparedBuiltinSkillPack {
  std::filesystem::path source_path;
  std::string pack_name;
};

inline constexpr auto kPreparedBuiltinSkillPack = record<PreparedBuiltinSkillPack>(
    "PreparedBuiltinSkillPack", field("sourcePath", &PreparedBuiltinSkillPack::source_path, path_text),
    field("packName", &PreparedBuiltinSkillPack::pack_name));

// The carried table.
std::span<const EmbeddedFile> hadro_pack_table();

// The preparation over any table (the carried one by default).
Result<PreparedBuiltinSkillPack> prepare_builtin_skill_pack(std::span<const EmbeddedFile> table);

Result<PreparedBuiltinSkillPack> prepare_builtin_hadro_skill_pack_blocking();

}  // namespace tarvo::skills
