// The development skill that Tarvo carries ("tarvo-development-quality"):
// written into a scope's skills folder in one rename from a hidden staging
// folder, never over anything already there, and synced before it is
// answered. A skill of that name that is
// already installed (enabled or disabled, edited or not) is left as it is.
//
//   auto installed = TRY(skills::install_builtin_development_skill_at(skills_folder));
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "registry/record.h"
#include "skills/requests.h"
#include "support/json.h"
#include "support/own_folder.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kDevelopmentSkillFolder = "tarvo-development-quality";

inline constexpr std::string_view kBuiltinManifestInvalid = "manifesto interno do pack Tarvo inválido: ";
inline constexpr std::string_view kBuiltinManifestUnsafe =
    "o pack interno do Tarvo não passou pela validação de segurança";
inline constexpr std::string_view kBuiltinSkillIncomplete =
    "a skill interna do Tarvo está incompleta ou excede o limite permitido";
inline constexpr std::string_view kBuiltinSkillsFolderUncreated =
    "não foi possível preparar a pasta de skills do Vund: ";
inline constexpr std::string_view kBuiltinExistingUninspectable = "não foi possível inspecionar a skill existente: ";
inline constexpr std::string_view kBuiltinFolderNotSkill =
    "já existe uma pasta com esse nome que não parece ser uma skill; ela foi preservada";
inline constexpr std::string_view kBuiltinItemExists =
    "já existe um item com esse nome; a instalação preservou o arquivo existente";
inline constexpr std::string_view kBuiltinStagingUncreated = "não foi possível preparar a instalação da skill: ";
inline constexpr std::string_view kBuiltinSkillUnwritten = "não foi possível gravar a skill do Tarvo: ";
inline constexpr std::string_view kBuiltinUnfinished = "não foi possível concluir a instalação da skill: ";

struct BuiltinSkillPackManifest {
  uint32_t schema = 0;
  std::string id;
  std::string version;
  std::string name;
  std::vector<std::string> skill_folders;
  std::vector<std::string> dependencies;
  std::vector<std::string> executables;
  bool requires_new_session = false;
};

// The carried bytes, for the install and its tests.
std::string_view development_skill_manifest_bytes();
std::string_view development_skill_text();

// Strict JSON (nothing but white space after the value); other keys
// ignored. The error is the reader's text.
Result<BuiltinSkillPackManifest> parse_builtin_skill_manifest(std::string_view bytes);

struct BuiltinSkillInstall {
  BuiltinSkillPackManifest manifest;
  std::filesystem::path skill_path;
  bool installed = false;
};

// The checks and the install into the skills folder `target` (opened once
// as fs::open_scope_folder opens it; staging, write and rename go through
// that descriptor), taking the skill bytes and manifest bytes given (the
// carried ones by default).
Result<BuiltinSkillInstall> install_builtin_development_skill_in(
    const fs::ScopeFolder& target, std::string_view manifest_bytes = development_skill_manifest_bytes(),
    std::string_view skill_text = development_skill_text());
// The same into a skills folder outside any project, at its path.
Result<BuiltinSkillInstall> install_builtin_development_skill_at(
    const std::filesystem::path& skills_folder, std::string_view manifest_bytes = development_skill_manifest_bytes(),
    std::string_view skill_text = development_skill_text());

// What install_builtin_development_skill answers.
struct InstallBuiltinDevelopmentSkillResult {
  std::string pack_name;
  std::string skill_folder;
  std::string scope;
  std::string skill_path;
  bool installed = false;
  bool already_installed = false;
  bool requires_new_session = false;
};
inline constexpr auto kInstallBuiltinDevelopmentSkillResult = record<InstallBuiltinDevelopmentSkillResult>(
    "InstallBuiltinDevelopmentSkillResult", field("packName", &InstallBuiltinDevelopmentSkillResult::pack_name),
    field("skillFolder", &InstallBuiltinDevelopmentSkillResult::skill_folder),
    field("scope", &InstallBuiltinDevelopmentSkillResult::scope),
    field("skillPath", &InstallBuiltinDevelopmentSkillResult::skill_path),
    field("installed", &InstallBuiltinDevelopmentSkillResult::installed),
    field("alreadyInstalled", &InstallBuiltinDevelopmentSkillResult::already_installed),
    field("requiresNewSession", &InstallBuiltinDevelopmentSkillResult::requires_new_session));

InstallBuiltinDevelopmentSkillResult builtin_install_result(const BuiltinSkillInstall& install, std::string_view scope);

Result<InstallBuiltinDevelopmentSkillResult> install_builtin_development_skill_blocking(
    const InstallBuiltinDevelopmentSkillRequest& request);

}  // namespace tarvo::skills
