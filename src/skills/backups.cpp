#include "skills/backups.h"

#include <algorithm>
#include <string>

#include "skills/text_rules.h"
#include "support/fs.h"
#include "support/hash.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

constexpr size_t kDigestDigits = 16;

std::string short_digest(std::string_view bytes) { return hash::sha256_hex(bytes).substr(0, kDigestDigits); }

}  // namespace

SkillBackupPaths skill_backup_paths(const stdfs::path& skills_folder, std::string_view folder_name) {
  // "/a/skills/" names the same folder as "/a/skills"; "/" is its own parent.
  stdfs::path folder = skills_folder;
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  const stdfs::path root = folder.parent_path() / kBackupRootName;
  std::string folder_text = path_text(fs::canonicalize(skills_folder).value_or(skills_folder));
  std::replace(folder_text.begin(), folder_text.end(), '\\', '/');
  return {root, root / (short_digest(folder_text) + "-" + short_digest(folder_name) + ".previous")};
}

}  // namespace tarvo::skills
