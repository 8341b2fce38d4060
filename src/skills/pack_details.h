// A skill pack condensed: its identity as the manifest states it, its notes
// and the pack lock, one SHA-256 that binds the manifest's exact bytes to
// the payload hash of every declared skill:
//
//   "tarvo-skill-pack-lock-v1" 0x00 <manifest SHA-256 text>
//   then per (folder, payload hash) in folder-name byte order: 0x00 <folder> 0x00 <hash text>
//
// The import computes the details again from disk and compares the lock
// with the one the preview showed; the provenance record of every skill
// imported from a pack stores them.
//
//   auto details = TRY(skills::skill_pack_details(source, parsed, entries));
//   auto same = TRY(skills::skill_pack_details_from_hashes(parsed, pairs));
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "registry/record.h"
#include "skills/pack_manifest.h"
#include "skills/skill_files.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kPackLockIncomplete = "não foi possível calcular o lock de todas as skills declaradas";

struct SkillPackDetails {
  std::string id;                              // as the manifest holds it
  std::string name;                            // trimmed
  std::string version;                         // trimmed
  std::string description;                     // trimmed
  std::optional<std::string> source_revision;  // as the manifest holds it
  std::vector<std::string> dependencies;
  std::vector<std::string> executables;
  std::vector<std::string> capabilities;
  std::string lock_sha256;  // 64 lowercase hex digits
  bool operator==(const SkillPackDetails&) const = default;
};

// One declared skill and its payload hash.
struct SkillFolderHash {
  std::string folder_name;
  std::string sha256;
};

// The nine keys in their fixed order, `sourceRevision` null when absent;
// read with others ignored and `sourceRevision` absent or null.
inline constexpr auto kSkillPackDetails = record<SkillPackDetails>(
    "SkillPackDetails", field("id", &SkillPackDetails::id), field("name", &SkillPackDetails::name),
    field("version", &SkillPackDetails::version), field("description", &SkillPackDetails::description),
    field("sourceRevision", &SkillPackDetails::source_revision),
    field("dependencies", &SkillPackDetails::dependencies), field("executables", &SkillPackDetails::executables),
    field("capabilities", &SkillPackDetails::capabilities), field("lockSha256", &SkillPackDetails::lock_sha256));

// kSkillPackDetails.decode: the error is the decoder's detail. Pure.
Result<SkillPackDetails> parse_skill_pack_details(const Json& value);

// None without a manifest. Inspects each declared skill among `found` (the
// first of that folder name), reads the documents it inherits from the
// pack root, keeps its total within 100 MiB and takes its payload hash;
// then the lock as skill_pack_details_from_hashes gives it.
Result<std::optional<SkillPackDetails>> skill_pack_details(const std::filesystem::path& pack_root,
                                                           const std::optional<ParsedSkillPackManifest>& manifest,
                                                           std::span<const SkillEntry> found);

// None without a manifest. The pairs must match the declared folders one
// for one, each hash 64 hex digits in either case (written into the lock as
// given); their order does not matter. Reads nothing.
Result<std::optional<SkillPackDetails>> skill_pack_details_from_hashes(
    const std::optional<ParsedSkillPackManifest>& manifest, std::span<const SkillFolderHash> pairs);

}  // namespace tarvo::skills
