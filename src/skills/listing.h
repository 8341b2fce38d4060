// The agent's own skills of the user scope and, when a project is given, of
// the project scope, each with what its provenance record and its rollback
// copy tell: where it came from and whether it can be rolled back.
//
//   auto entries = TRY(skills::list_skills_at(folder, "project"));
//   auto answer = TRY(skills::list_vund_skills_blocking(request));
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skills/pack_details.h"
#include "skills/requests.h"
#include "skills/skill_files.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kSkillsFolderUnreadable = "não foi possível listar skills do Vund: ";
inline constexpr std::string_view kSkillEntryUnreadable = "não foi possível ler uma skill do Vund: ";
inline constexpr std::string_view kSkillEntryUninspectable = "não foi possível inspecionar uma skill do Vund: ";

struct VundSkillEntry {
  std::string name;
  std::string description;
  std::string folder_name;
  std::string scope;
  std::string path;
  bool enabled = false;  // "SKILL.md" is itself a regular file
  bool imported = false;
  std::optional<std::string> import_source;
  std::optional<std::string> sha256;  // as recorded at import
  std::vector<std::string> license_files;
  std::optional<SkillPackDetails> pack;
  bool rollback_available = false;
  std::optional<std::string> rollback_version;
};

// The thirteen keys in their fixed order.
inline constexpr auto kVundSkillEntry = record<VundSkillEntry>(
    "VundSkillEntry", field("name", &VundSkillEntry::name), field("description", &VundSkillEntry::description),
    field("folderName", &VundSkillEntry::folder_name), field("scope", &VundSkillEntry::scope),
    field("path", &VundSkillEntry::path), field("enabled", &VundSkillEntry::enabled),
    field("imported", &VundSkillEntry::imported), field("importSource", &VundSkillEntry::import_source),
    field("sha256", &VundSkillEntry::sha256), field("licenseFiles", &VundSkillEntry::license_files),
    field("pack", &VundSkillEntry::pack, kSkillPackDetails),
    field("rollbackAvailable", &VundSkillEntry::rollback_available),
    field("rollbackVersion", &VundSkillEntry::rollback_version));

// The skill folders of `skills_folder`: real folders (not links) holding
// "SKILL.md" or else "SKILL.md.vund-disabled" as a regular file, in the
// case-insensitive name order. A missing folder lists as empty; one
// unreadable instruction file fails the whole listing.
Result<std::vector<VundSkillEntry>> list_skills_at(const std::filesystem::path& skills_folder, std::string_view scope);

// User skills, then project skills, sorted stably by name.
Result<std::vector<VundSkillEntry>> list_vund_skills_blocking(const ListVundSkillsRequest& request);

}  // namespace tarvo::skills
