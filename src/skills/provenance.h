// The provenance record ".tarvo-skill-import.json" that every imported skill
// carries in its own folder: where the skill came from, its payload hash at
// import, its licence list, the pack it belongs to and the tree hash of the
// copy as installed. The tree hash skips this file at the skill's top level,
// so writing the record does not change the hash it stores.
//
//   {
//     "schema": 2,
//     "sha256": "<payload hash>",
//     "sourceName": "repo",
//     "importedAtUnix": 1700000000,
//     "licenseFiles": ["LICENSE"],
//     "pack": null,
//     "installedTreeSha256": "<tree hash>"
//   }
//
//   if (auto record = skills::read_skill_import_provenance(folder)) ...
//   TRYV(skills::write_skill_import_provenance(folder, record));
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skills/pack_details.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kProvenanceFile = ".tarvo-skill-import.json";
inline constexpr std::string_view kProvenanceTempFile = ".tarvo-skill-import.json.tmp";
inline constexpr uint32_t kProvenanceSchema = 2;
// A record is a few hundred bytes; a larger file is not one of ours.
inline constexpr uint64_t kMaxProvenanceBytes = 1024 * 1024;
// The source name of a folder without a usable last component.
inline constexpr std::string_view kLocalFolderSourceName = "pasta-local";

inline constexpr std::string_view kProvenanceExists = "já existe um manifesto de importação; a skill foi preservada";
inline constexpr std::string_view kProvenanceUnprepared = "não foi possível preparar o registro da skill: ";
inline constexpr std::string_view kProvenanceTooLarge = "o registro passaria do limite de 1 MB";
inline constexpr std::string_view kProvenanceUnwritten = "não foi possível registrar a origem da skill: ";
inline constexpr std::string_view kProvenanceUnfinished = "não foi possível finalizar o registro da skill: ";

struct SkillImportProvenance {
  uint32_t schema = kProvenanceSchema;
  std::string sha256;  // payload hash at import
  std::string source_name;
  uint64_t imported_at_unix = 0;  // whole seconds
  std::vector<std::string> license_files;
  std::optional<SkillPackDetails> pack;
  std::optional<std::string> installed_tree_sha256;
  bool operator==(const SkillImportProvenance&) const = default;
};

// The seven keys in their fixed order.
inline constexpr auto kSkillImportProvenance = record<SkillImportProvenance>(
    "SkillImportProvenance", field("schema", &SkillImportProvenance::schema),
    field("sha256", &SkillImportProvenance::sha256), field("sourceName", &SkillImportProvenance::source_name),
    field("importedAtUnix", &SkillImportProvenance::imported_at_unix),
    field("licenseFiles", &SkillImportProvenance::license_files),
    field("pack", &SkillImportProvenance::pack, kSkillPackDetails),
    field("installedTreeSha256", &SkillImportProvenance::installed_tree_sha256));

// The record in `bytes` when it is acceptable: strict JSON (no duplicate
// keys, nothing but white space after it, exact integer widths), schema 1
// with a 64-digit hex `sha256`, or schema 2 with that and a 64-digit hex
// `installedTreeSha256`. Anything else is none. Pure.
std::optional<SkillImportProvenance> parse_skill_import_provenance(std::string_view bytes);

// The record of `skill_folder`, or none. The file is opened once without
// following a link or blocking and read at most 1 MiB + 1 bytes, so a link,
// FIFO, device or larger file planted in a project reads as none at once.
std::optional<SkillImportProvenance> read_skill_import_provenance(const std::filesystem::path& skill_folder);
// The same for the skill folder open as `folder_fd` (O_PATH will do).
std::optional<SkillImportProvenance> read_skill_import_provenance_at(int folder_fd);

// Writes a new record (pretty JSON) through ".tarvo-skill-import.json.tmp"
// and a rename; never replaces an existing record (kProvenanceExists).
Status write_skill_import_provenance(const std::filesystem::path& skill_folder, const SkillImportProvenance& record);
// The same in the skill folder open as `folder_fd` (O_PATH will do). With
// `sync` false neither the file nor its rename is synced: for a copy whose
// caller makes it durable as a whole before putting it in place.
Status write_skill_import_provenance_at(int folder_fd, const SkillImportProvenance& record, bool sync = true);

// The `sourceName` of an import from the canonical `source_folder`: the
// name of its repository root when skill_source_repository_root finds one
// for it, else its own name; kLocalFolderSourceName when that name is
// missing or not UTF-8.
std::string skill_import_source_name(const std::filesystem::path& source_folder);

}  // namespace tarvo::skills
