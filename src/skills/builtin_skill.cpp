#include "skills/builtin_skill.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "registry/record.h"
#include "skills/development_skill_files.h"
#include "skills/scope.h"
#include "skills/skill_files.h"
#include "skills/text_rules.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

using B = BuiltinSkillPackManifest;

constexpr auto kManifest = record<B>(
    "BuiltinSkillPackManifest", field("schema", &B::schema), field("id", &B::id), field("version", &B::version),
    field("name", &B::name), field("skillFolders", &B::skill_folders), field("dependencies", &B::dependencies),
    field("executables", &B::executables), field("requiresNewSession", &B::requires_new_session));

std::string_view carried(std::string_view path) {
  const auto files = development_skill_files();
  const auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.path == path; });
  return it == files.end() ? std::string_view() : it->bytes;
}

bool manifest_is_safe(const BuiltinSkillPackManifest& m) {
  return m.schema == 1 && m.id == kDevelopmentSkillFolder && !text::trim(m.version).empty() &&
         m.skill_folders.size() == 1 && m.skill_folders[0] == kDevelopmentSkillFolder && m.dependencies.empty() &&
         m.executables.empty();
}

bool holds_skill_file(const stdfs::path& folder) {
  return fs::is_file(folder / kSkillFile) || fs::is_file(folder / kDisabledSkillFile);
}

// Writes the text as SKILL.md in the staging folder and renames the folder
// onto the target; the message of the failed step, or success.
Status stage_and_publish(const stdfs::path& staging, const stdfs::path& target, std::string_view text) {
  if (auto written = fs::write_atomic(staging / kSkillFile, text); !written) {
    return fail(std::string(kBuiltinSkillUnwritten) + written.error().text());
  }
  if (::rename(staging.c_str(), target.c_str()) != 0) return fail_with(kBuiltinUnfinished, errno);
  return {};
}

}  // namespace

std::string_view development_skill_manifest_bytes() { return carried("tarvo-skill-pack.json"); }
std::string_view development_skill_text() { return carried("SKILL.md"); }

Result<BuiltinSkillPackManifest> parse_builtin_skill_manifest(std::string_view bytes) {
  const Json value = TRY(json::parse_json_strict(bytes));
  return kManifest.decode(value);
}

Result<BuiltinSkillInstall> install_builtin_development_skill_at(const stdfs::path& skills_folder,
                                                                 std::string_view manifest_bytes,
                                                                 std::string_view skill_text) {
  auto manifest = parse_builtin_skill_manifest(manifest_bytes);
  if (!manifest) return fail(std::string(kBuiltinManifestInvalid) + manifest.error());
  if (!manifest_is_safe(*manifest)) return fail(kBuiltinManifestUnsafe);
  // The same bound as any instruction file, so the carried text can never
  // be one that the listing refuses to read.
  if (skill_text.find("name: tarvo-development-quality") == std::string_view::npos ||
      skill_text.size() > kMaxSkillFileBytes) {
    return fail(kBuiltinSkillIncomplete);
  }
  TRYV_CONTEXT(fs::make_dirs(skills_folder), kBuiltinSkillsFolderUncreated);

  BuiltinSkillInstall out{std::move(*manifest), skills_folder / kDevelopmentSkillFolder, false};
  const stdfs::path& target = out.skill_path;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (::lstat(target.c_str(), &st) != 0) return fail_with(kBuiltinExistingUninspectable, errno);
    if (!S_ISDIR(st.st_mode)) return fail(kBuiltinItemExists);
    if (holds_skill_file(target)) return out;
    return fail(kBuiltinFolderNotSkill);
  }

  const stdfs::path staging =
      skills_folder / ("." + std::string(kDevelopmentSkillFolder) + ".installing-" + hash::uuid_v4());
  if (::mkdir(staging.c_str(), 0777) != 0) return fail_with(kBuiltinStagingUncreated, errno);
  auto published = stage_and_publish(staging, target, skill_text);
  if (published) {
    out.installed = true;
    return out;
  }
  std::error_code ec;
  stdfs::remove_all(staging, ec);
  // Another installer may have completed the skill meanwhile.
  if (fs::is_dir(target, fs::Links::follow) && holds_skill_file(target)) return out;
  return fail(std::move(published.error()));
}

InstallBuiltinDevelopmentSkillResult builtin_install_result(const BuiltinSkillInstall& install, std::string_view scope) {
  return {install.manifest.name,        std::string(kDevelopmentSkillFolder), std::string(scope),
          path_text(install.skill_path), install.installed,                    !install.installed,
          install.manifest.requires_new_session};
}

Result<InstallBuiltinDevelopmentSkillResult> install_builtin_development_skill_blocking(
    const InstallBuiltinDevelopmentSkillRequest& request) {
  const stdfs::path skills_folder = TRY(skill_target_for(request.scope, request.project_path, request.binary));
  const BuiltinSkillInstall install = TRY(install_builtin_development_skill_at(skills_folder));
  return builtin_install_result(install, request.scope);
}

}  // namespace tarvo::skills
