// The first step of an import: looks at a local folder (one skill, a folder
// of skills or a skill pack) and describes each skill it would import, with
// the fingerprints that the import later checks again. Writes nothing.
//
//   auto preview = TRY(skills::preview_skill_import_blocking(request));
//   // the front end sends back each candidate's `sha256` and
//   // `expectedInstalledSha256` and the pack's `lockSha256`
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skills/pack_details.h"
#include "skills/pack_manifest.h"
#include "skills/requests.h"
#include "skills/skill_files.h"
#include "skills/source_documents.h"
#include "skills/update_status.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kSourceUnresolved = "não foi possível validar a pasta de skills: ";
inline constexpr std::string_view kSourceNotFolder = "selecione uma pasta de skills ou uma pasta de skill com SKILL.md";
inline constexpr std::string_view kUnsupportedFolderName = "o nome da pasta contém caracteres não suportados";
inline constexpr std::string_view kNoLicenseWarning =
    "nenhum arquivo de licença foi identificado; confira os termos antes de reutilizar";

struct SkillImportCandidate {
  std::string name;
  std::string description;
  std::string folder_name;
  bool compatible = false;
  bool already_installed = false;
  std::string update_status;
  std::optional<std::string> installed_version;
  std::optional<std::string> expected_installed_sha256;
  std::optional<std::string> warning;
  std::optional<std::string> sha256;
  std::optional<SkillChangeSummary> change_summary;
  std::vector<std::string> license_files;
  std::vector<std::string> source_license_files;
  uint64_t size = 0;  // tree plus inherited documents; not sent
};

struct SkillImportPreview {
  std::string source_path;
  std::string target_path;
  std::optional<SkillPackDetails> pack;
  std::vector<SkillImportCandidate> candidates;
};

// What the preview sends of a candidate: all but its size.
inline constexpr auto kSkillImportCandidate = record<SkillImportCandidate>(
    "SkillImportCandidate", field("name", &SkillImportCandidate::name),
    field("description", &SkillImportCandidate::description), field("folderName", &SkillImportCandidate::folder_name),
    field("compatible", &SkillImportCandidate::compatible),
    field("alreadyInstalled", &SkillImportCandidate::already_installed),
    field("updateStatus", &SkillImportCandidate::update_status),
    field("installedVersion", &SkillImportCandidate::installed_version),
    field("expectedInstalledSha256", &SkillImportCandidate::expected_installed_sha256),
    field("warning", &SkillImportCandidate::warning), field("sha256", &SkillImportCandidate::sha256),
    field("changeSummary", &SkillImportCandidate::change_summary, kSkillChangeSummary),
    field("licenseFiles", &SkillImportCandidate::license_files),
    field("sourceLicenseFiles", &SkillImportCandidate::source_license_files));
inline constexpr auto kSkillImportPreview = record<SkillImportPreview>(
    "SkillImportPreview", field("sourcePath", &SkillImportPreview::source_path),
    field("targetPath", &SkillImportPreview::target_path), field("pack", &SkillImportPreview::pack, kSkillPackDetails),
    field("candidates", &SkillImportPreview::candidates, kSkillImportCandidate));

// One candidate for `entry` of the canonical `source`, assessed against
// the skills folder `target`; `manifest` gives the pack identity. The
// documents of `source` are read through `documents` when given.
SkillImportCandidate build_import_candidate(const SkillEntry& entry, const std::filesystem::path& source,
                                            const std::filesystem::path& target,
                                            const std::optional<ParsedSkillPackManifest>& manifest,
                                            InheritedDocuments* documents = nullptr);

// "não foi possível verificar a skill “x” do pack"
std::string pack_skill_unverified_text(std::string_view folder);

Result<SkillImportPreview> preview_skill_import_blocking(const SkillImportPreviewRequest& request);

// The typed source expanded and made canonical (kSourceUnresolved and the
// system's text on failure). Whether it is a folder is the caller's test.
Result<std::filesystem::path> resolve_import_source(std::string_view typed);

}  // namespace tarvo::skills
