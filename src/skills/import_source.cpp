/*
 * Finds the skills of a source folder and names the folder each is installed under. The "." that
 * stands for a source that is itself one skill is resolved to a real name only in the second step.
 */
#include "skills/import_source.h"

#include <cerrno>

#include "support/folder.h"
#include "support/fs.h"
#include "support/name_order.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

Result<std::vector<SkillEntry>> skill_directories(const stdfs::path& source) {
  if (fs::is_file(source / kSkillFile)) return std::vector<SkillEntry>{{".", source}};
  const auto names = fs::subfolders(source);
  if (!names) {
    const fs::ListStep step = names.error().step;
    return fail_with(step == fs::ListStep::open   ? kSourceUnlisted
                     : step == fs::ListStep::read ? kSourceEntryUnreadable
                                                  : kSourceEntryUninspectable,
                     names.error().err);
  }
  std::vector<SkillEntry> found;
  for (const std::string& name : *names) {
    stdfs::path path = source / name;
    // The name is made valid UTF-8 for display and matching, while the path keeps the bytes on
    // disk, so files must be opened through the path.
    if (fs::is_file(path / kSkillFile)) found.push_back({text::lossy_utf8(name), std::move(path)});
  }
  sort_by_name_order(found, [](const SkillEntry& e) -> const std::string& { return e.folder_name; });
  return found;
}

std::string skill_target_folder_name(const SkillEntry& entry, const stdfs::path& canonical_source) {
  if (entry.folder_name != ".") return entry.folder_name;
  // For example, "/tmp/notes" gives "notes", while "/" has no last component and gives an empty
  // name.
  std::string name = canonical_source.filename().native();
  if (!text::is_valid_utf8(name)) return {};
  return name;
}

}  // namespace tarvo::skills
