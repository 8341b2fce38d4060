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
#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kBackupRootName = ".tarvo-skill-backups";

struct SkillBackupPaths {
  std::filesystem::path root;      // the backup root of the skills folder
  std::filesystem::path rollback;  // the skill's rollback copy in it
};

// What the paths of every skill in one skills folder share: its backup root
// and the digest of its canonical path. Reads the file system only to
// canonicalise the skills folder (its path as given when that fails);
// creates nothing. The backup root follows the skills folder as given, not
// its canonical path. A request that places many skills takes it once.
struct SkillBackupFolder {
  std::filesystem::path root;
  std::string folder_digest;
};
SkillBackupFolder skill_backup_folder(const std::filesystem::path& skills_folder);

SkillBackupPaths skill_backup_paths(const SkillBackupFolder& folder, std::string_view folder_name);
SkillBackupPaths skill_backup_paths(const std::filesystem::path& skills_folder, std::string_view folder_name);

inline constexpr std::string_view kBackupRootUnsafe = "a pasta de rollback das skills não é uma pasta local segura";
inline constexpr std::string_view kBackupRootUninspectable = "não foi possível inspecionar o rollback da skill: ";
inline constexpr std::string_view kBackupRootUncreated = "não foi possível preparar o rollback da skill: ";

// Makes the backup root ready: a real folder (created with its parents when
// missing); a link or a file in its place is refused.
Status safe_skill_backup_root(const std::filesystem::path& root);

// "<pid>-<nanoseconds since the epoch>" (0 before the epoch): the suffix of
// the temporary names an update or a rollback uses in the backup root.
std::string backup_run_token();

}  // namespace tarvo::skills
