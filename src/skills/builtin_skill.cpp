#include "skills/builtin_skill.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "mcp/scope.h"
#include "registry/record.h"
#include "skills/backups.h"
#include "skills/development_skill_files.h"
#include "skills/scope.h"
#include "skills/skill_files.h"
#include "skills/text_rules.h"
#include "support/beneath.h"
#include "support/fd.h"
#include "support/fs.h"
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

// The folder `name` of the folder open as `dir_fd` holds an instruction
// file of its own, enabled or not (links are not taken).
bool holds_skill_file(int dir_fd, const std::string& name) {
  const Fd folder(::openat(dir_fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return false;
  struct stat st;
  for (const std::string_view file : {kSkillFile, kDisabledSkillFile}) {
    if (::fstatat(folder.get(), std::string(file).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      return true;
    }
  }
  return false;
}

// Writes the text as SKILL.md in the staging folder of the backup root
// open as `backups_fd` and renames the folder onto the target in the skills
// folder open as `folder_fd`, never over anything; the message of the
// failed step, or success.
Status stage_and_publish(int backups_fd, const std::string& staging, int folder_fd, const std::string& target,
                         std::string_view text) {
  const Fd out(::openat(backups_fd, staging.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!out) return fail_with(kBuiltinSkillUnwritten, errno);
  if (auto written = fs::write_atomic_at(out.get(), std::string(kSkillFile), text); !written) {
    return fail(std::string(kBuiltinSkillUnwritten) + written.error().text());
  }
  if (auto moved = fs::rename_durable_at(backups_fd, staging.c_str(), folder_fd, target.c_str(), {.replace = false});
      !moved) {
    return fail(std::string(kBuiltinUnfinished) + moved.error().text());
  }
  return {};
}

// Whatever stands at `name`, followed: a folder holding a skill.
bool installed_skill(int folder_fd, const std::string& name) {
  struct stat st;
  return ::fstatat(folder_fd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode) && holds_skill_file(folder_fd, name);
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
  return install_builtin_development_skill_in({skills_folder, std::nullopt}, manifest_bytes, skill_text);
}

Result<BuiltinSkillInstall> install_builtin_development_skill_in(const fs::ScopeFolder& target,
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
  // Opened once: inside a project never through a link that leads out.
  const auto opened =
      TRY(fs::open_scope_folder(target, fs::Missing::make, kBuiltinSkillsFolderUncreated, mcp::kVundOutsideProject));
  const int folder = opened->get();

  const std::string name(kDevelopmentSkillFolder);
  BuiltinSkillInstall out{std::move(*manifest), target.folder / name, false};
  struct stat st;
  if (::fstatat(folder, name.c_str(), &st, 0) == 0) {
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail_with(kBuiltinExistingUninspectable, errno);
    }
    if (!S_ISDIR(st.st_mode)) return fail(kBuiltinItemExists);
    if (holds_skill_file(folder, name)) return out;
    return fail(kBuiltinFolderNotSkill);
  }

  // Written in the backup root, as an import's new skill is: the listing
  // and the agent take any folder of the skills folder that holds an
  // instruction file for a skill, a staging folder left by a kill included.
  // There a kill leaves it to the next operation's clean-up.
  const Fd backups = TRY(open_skill_backup_root(target));
  // It touches no rollback copy: a record that fails closed there stops
  // the rollbacks, not this.
  if (TRY(lock_backup_root(backups.get()))) {
    (void)remove_backup_leftovers(folder, backups.get(), skill_backup_folder(target.folder));
  }
  const std::string staging = std::string(kImportStagingPrefix) + backup_run_token();
  if (::mkdirat(backups.get(), staging.c_str(), 0777) != 0) return fail_with(kBuiltinStagingUncreated, errno);
  auto published = stage_and_publish(backups.get(), staging, folder, name, skill_text);
  if (published) {
    out.installed = true;
    return out;
  }
  fs::remove_tree_at(backups.get(), staging.c_str());
  // Another installer may have completed the skill meanwhile.
  if (installed_skill(folder, name)) return out;
  return fail(std::move(published.error()));
}

InstallBuiltinDevelopmentSkillResult builtin_install_result(const BuiltinSkillInstall& install, std::string_view scope) {
  return {install.manifest.name,        std::string(kDevelopmentSkillFolder), std::string(scope),
          path_text(install.skill_path), install.installed,                    !install.installed,
          install.manifest.requires_new_session};
}

Result<InstallBuiltinDevelopmentSkillResult> install_builtin_development_skill_blocking(
    const InstallBuiltinDevelopmentSkillRequest& request) {
  const fs::ScopeFolder target = TRY(skill_target_of(request.scope, request.project_path, request.binary));
  const BuiltinSkillInstall install = TRY(install_builtin_development_skill_in(target));
  return builtin_install_result(install, request.scope);
}

}  // namespace tarvo::skills
