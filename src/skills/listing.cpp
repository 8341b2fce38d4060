/*
 * Builds the list of installed skills from what is on disk. In each scope, the subfolders that
 * hold an instruction file are kept and put in folder name order, then each becomes one entry
 * filled from its metadata, its import record and the record in its rollback copy. The first error
 * ends the whole call, so a caller gets a full list or a message, not a part of one. The project
 * scope is read only when a path is given, and its entries are merged with the user's at the end.
 */
#include "skills/listing.h"

#include <sys/stat.h>

#include <cerrno>

#include "skills/backups.h"
#include "skills/metadata.h"
#include "skills/provenance.h"
#include "skills/scope.h"
#include "skills/text_rules.h"
#include "support/folder.h"
#include "support/fs.h"
#include "support/name_order.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

// Whether the folder holds "SKILL.md", else "SKILL.md.vund-disabled", as a
// regular file of its own. One that is a FIFO, a device or a socket (itself
// or where a link there leads) fails the listing with its reason rather
// than drop the skill without a word: an entry has no field to carry it.
Result<bool> holds_instruction_file(const stdfs::path& folder) {
  for (const std::string_view name : {kSkillFile, kDisabledSkillFile}) {
    const stdfs::path file = folder / name;
    if (fs::is_file(file)) return true;
    struct stat st;
    // stat follows links, so a link to a FIFO is caught here too. A missing name, a directory or a
    // link to a regular file passes on to the next name: a directory called "SKILL.md" beside a
    // regular disabled file still gives true.
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      return fail(std::string(kSkillFileUnreadable) + std::string(fs::kNotRegularFile));
    }
  }
  return false;
}

Result<std::vector<SkillEntry>> skill_folders(const stdfs::path& skills_folder) {
  std::vector<SkillEntry> found;
  struct stat st;
  if (::stat(skills_folder.c_str(), &st) != 0) return found;  // no skills folder yet
  const auto names = fs::subfolders(skills_folder);
  if (!names) {
    // The step that failed picks the message, and its error code gives the reason.
    const fs::ListStep step = names.error().step;
    return fail_with(step == fs::ListStep::open   ? kSkillsFolderUnreadable
                     : step == fs::ListStep::read ? kSkillEntryUnreadable
                                                  : kSkillEntryUninspectable,
                     names.error().err);
  }
  for (const std::string& name : *names) {
    stdfs::path path = skills_folder / name;
    if (TRY(holds_instruction_file(path))) found.push_back({text::lossy_utf8(name), std::move(path)});
  }
  sort_by_name_order(found, [](const SkillEntry& e) -> const std::string& { return e.folder_name; });
  return found;
}

Result<VundSkillEntry> build_entry(const stdfs::path& skills_folder, std::string_view scope, const SkillEntry& skill) {
  const SkillMetadata meta = TRY(parse_skill_metadata(skill.folder_name, skill.path));
  VundSkillEntry entry;
  entry.name = meta.name;
  entry.description = meta.description;
  entry.folder_name = skill.folder_name;
  entry.scope = std::string(scope);
  entry.path = path_text(skill.path);
  // A folder gets this far with either instruction file, so false means that only the disabled one
  // was found; with both present the skill counts as enabled.
  entry.enabled = fs::is_file(skill.path / kSkillFile);
  // Without a record the skill counts as made locally: imported stays false and the source, hash,
  // licenses and pack stay empty.
  if (auto record = read_skill_import_provenance(skill.path)) {
    entry.imported = true;
    entry.import_source = record->source_name;
    entry.sha256 = record->sha256;
    entry.license_files = record->license_files;
    entry.pack = record->pack;
  }
  const SkillBackupPaths backup = skill_backup_paths(skills_folder, skill.folder_name);
  if (auto rollback = read_skill_import_provenance(backup.rollback)) {
    // A rollback copy is offered only if its record holds a well-formed tree hash; the copy's
    // files are not hashed here. The version below is set on its own, so it can be present while
    // rollback_available is false.
    entry.rollback_available = rollback->installed_tree_sha256 && is_sha256_hex(*rollback->installed_tree_sha256);
    if (rollback->pack) entry.rollback_version = rollback->pack->version;
  }
  return entry;
}

}  // namespace

Result<std::vector<VundSkillEntry>> list_skills_at(const stdfs::path& skills_folder, std::string_view scope) {
  std::vector<VundSkillEntry> entries;
  for (const SkillEntry& skill : TRY(skill_folders(skills_folder))) {
    entries.push_back(TRY(build_entry(skills_folder, scope, skill)));
  }
  return entries;
}

Result<std::vector<VundSkillEntry>> list_vund_skills_blocking(const ListVundSkillsRequest& request) {
  const stdfs::path user_folder = TRY(skill_target_for(kUserScope, std::nullopt, request.binary));
  std::vector<VundSkillEntry> entries = TRY(list_skills_at(user_folder, kUserScope));
  // A blank path counts as no project. Trimming serves this test only; the path is passed on as it
  // came.
  if (request.project_path && !text::trim(*request.project_path).empty()) {
    const stdfs::path project_folder = TRY(skill_target_for(kProjectScope, request.project_path, request.binary));
    for (VundSkillEntry& entry : TRY(list_skills_at(project_folder, kProjectScope))) {
      entries.push_back(std::move(entry));
    }
  }
  // This sorts by the metadata name, not the folder name. A user and a project skill both named
  // "lint" are both kept, the user's first, since it was added first.
  sort_by_name_order(entries, [](const VundSkillEntry& e) -> const std::string& { return e.name; });
  return entries;
}

}  // namespace tarvo::skills
