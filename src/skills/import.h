// The second step of an import: writes the skills the user chose from a
// preview into a scope's skills folder, as one transaction. New skills are
// copied under their previewed payload hash into a staging folder in the
// backup root and renamed into place whole (staging folders that a kill
// left are removed first), pack skills offered as updates
// replace the installed version (which becomes the rollback copy), skills
// already there without an update offer are skipped. The pack lock must
// hold before the first write and after the last; any failure undoes what
// the request wrote, in reverse order. The skills folder and its backup
// root are opened once (inside a project beneath it, following no link
// that leads out) and every copy, rename and removal goes through those
// descriptors; what is answered as written is on the disk. The copies of
// one request are made durable together, by one barrier before the first
// of them is put in place, rather than each by syncs of its own.
//
//   auto result = TRY(skills::import_skills_blocking(request));
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/record.h"
#include "skills/requests.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kImportNothingChosen = "selecione ao menos uma skill";
inline constexpr std::string_view kImportSourceMissing = "a pasta de skills escolhida não existe";
inline constexpr std::string_view kImportManifestChanged =
    "o manifesto do pack mudou desde a prévia; escaneie novamente";
inline constexpr std::string_view kImportConfirmPack = "confirme a prévia do pack antes de importar suas skills";
inline constexpr std::string_view kImportPackChanged =
    "o pack mudou desde a prévia; escaneie novamente antes de importar";
inline constexpr std::string_view kImportPackChangedDuring =
    "o pack mudou durante a importação; nenhuma alteração foi mantida";
inline constexpr std::string_view kImportSkillsFolderUncreated =
    "não foi possível preparar a pasta de skills do Vund: ";
inline constexpr std::string_view kImportRenameSource =
    "renomeie a pasta da skill para um nome simples antes de importar";
inline constexpr std::string_view kImportInterrupted = "importação interrompida: ";
inline constexpr std::string_view kImportUnplaced = "não foi possível colocar a skill na pasta do Vund: ";
inline constexpr std::string_view kUpdateInterrupted = "atualização interrompida: ";

struct ImportSkillsResult {
  std::vector<std::string> imported;
  std::vector<std::string> updated;
  std::vector<std::string> skipped;
  std::string target_path;
};

inline constexpr auto kImportSkillsResult = record<ImportSkillsResult>(
    "ImportSkillsResult", field("imported", &ImportSkillsResult::imported),
    field("updated", &ImportSkillsResult::updated), field("skipped", &ImportSkillsResult::skipped),
    field("targetPath", &ImportSkillsResult::target_path));

// A test seam: called after each plan entry was copied or skipped (its
// index), so a test can change the source in the middle of a request.
using AfterImportEntry = std::function<void(size_t)>;

Result<ImportSkillsResult> import_skills_blocking(const ImportSkillsRequest& request,
                                                  const AfterImportEntry& after_entry = {});

}  // namespace tarvo::skills
