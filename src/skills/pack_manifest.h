// The skill pack manifest, "tarvo-skill-pack.json" directly in a pack's
// folder: the pack's identity, the skill folders that belong to it and
// three lists of notes for people. A folder without the file is no pack,
// which is not an error.
//
//   {"schema": 1, "id": "dev-team", "name": "Dev Team", "version": "1.0.0",
//    "skillFolders": ["review", "tests"], "dependencies": ["python3"]}
//
//   auto entries = TRY(skill_directories(source));  // the source's skills
//   auto parsed = TRY(skills::read_skill_pack_manifest(source, entries));
//   if (parsed) use(parsed->manifest.skill_folders, parsed->sha256);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "skills/skill_files.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kPackManifestFile = "tarvo-skill-pack.json";
inline constexpr uint64_t kMaxPackManifestBytes = 256 * 1024;
inline constexpr uint64_t kMaxPackBytes = 100 * 1024 * 1024;
inline constexpr size_t kMaxPackSkillFolders = 200;
inline constexpr size_t kMaxPackLabels = 128;

inline constexpr std::string_view kManifestUninspectable = "não foi possível inspecionar o manifesto do pack: ";
inline constexpr std::string_view kManifestNotPlainFile = "o manifesto do pack precisa ser um arquivo local simples";
inline constexpr std::string_view kManifestTooLarge = "o manifesto do pack excede o limite de 256 KB";
inline constexpr std::string_view kManifestUnreadable = "não foi possível ler o manifesto do pack: ";
inline constexpr std::string_view kManifestInvalid = "o manifesto tarvo-skill-pack.json é inválido: ";
inline constexpr std::string_view kManifestSchema = "versão de manifesto de skills não suportada; esperava schema 1";
inline constexpr std::string_view kManifestIdentity = "o manifesto do pack tem id, nome, versão ou descrição inválidos";
inline constexpr std::string_view kManifestSourceRevision = "sourceRevision no manifesto do pack é inválido";
inline constexpr std::string_view kManifestFolderCount = "o manifesto precisa declarar de 1 a 200 pastas de skills";
inline constexpr std::string_view kManifestBadFolder = "o manifesto contém uma pasta de skill inválida ou duplicada";
inline constexpr std::string_view kPackTooLarge = "o pack excede o limite seguro de 100 MB; divida-o em packs menores";

// The ten fields as the file holds them (texts untrimmed).
struct SkillPackManifest {
  uint32_t schema = 0;
  std::string id;
  std::string name;
  std::string version;
  std::string description;
  std::optional<std::string> source_revision;
  std::vector<std::string> skill_folders;
  std::vector<std::string> dependencies;
  std::vector<std::string> executables;
  std::vector<std::string> capabilities;
  bool operator==(const SkillPackManifest&) const = default;
};

struct ParsedSkillPackManifest {
  SkillPackManifest manifest;
  std::string sha256;  // of the file's exact bytes, lowercase hex
  bool operator==(const ParsedSkillPackManifest&) const = default;
};

// Parses and validates the manifest's bytes against the source's skill
// entries (each declared folder must be one of their folder names, byte for
// byte). The first broken rule gives its message, in a fixed order: the
// JSON, the schema, the identity, the source revision, the folder count,
// each folder, then the three note lists. Pure.
Result<ParsedSkillPackManifest> parse_skill_pack_manifest(std::string_view bytes,
                                                          std::span<const SkillEntry> entries);

// None when the folder holds no entry of that name. The file must be a
// regular file of its own (not a link) of at most 256 KiB; it is opened
// once without blocking and read at most one byte past the limit.
Result<std::optional<ParsedSkillPackManifest>> read_skill_pack_manifest(const std::filesystem::path& source_folder,
                                                                        std::span<const SkillEntry> entries);

// At most 128 notes; each, trimmed, 1 to 256 bytes without control
// characters and unlike the others after lower-casing. `list_key` names
// the list in the messages ("dependencies", "executables", "capabilities").
Status validate_pack_labels(std::string_view list_key, std::span<const std::string> labels);

// A pack's declared skills may hold at most 100 MiB in all.
Status validate_skill_pack_size(uint64_t total);

}  // namespace tarvo::skills
