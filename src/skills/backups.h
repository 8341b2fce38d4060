// Where the rollback copies of a skills folder live: one backup root beside
// the skills folder (".tarvo-skill-backups" in its parent), holding one
// "<16 hex>-<16 hex>.previous" folder per skill that an update replaced.
// The first number is taken from the skills folder's canonical path, the
// second from the skill's folder name, so skills folders that share a
// backup root do not collide.
//
//   const auto paths = skills::skill_backup_paths(skills_folder, "review");
//   auto record = skills::read_skill_import_provenance(paths.rollback);
#pragma once

#include <filesystem>
#include <string_view>

namespace tarvo::skills {

inline constexpr std::string_view kBackupRootName = ".tarvo-skill-backups";

struct SkillBackupPaths {
  std::filesystem::path root;      // the backup root of the skills folder
  std::filesystem::path rollback;  // the skill's rollback copy in it
};

// Reads the file system only to canonicalise the skills folder (its path
// as given when that fails); creates nothing. The backup root follows the
// skills folder as given, not its canonical path.
SkillBackupPaths skill_backup_paths(const std::filesystem::path& skills_folder, std::string_view folder_name);

}  // namespace tarvo::skills
