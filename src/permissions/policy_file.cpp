/*
 * Turns a project folder into the path of its policy file, keyed by the canonical path so that two
 * spellings of one folder give the same file.
 */
#include "permissions/policy_file.h"

#include "support/store_key.h"
#include "support/fs.h"

namespace tarvo::permissions {

Result<std::filesystem::path> policy_file(const std::filesystem::path& data_dir,
                                          const std::filesystem::path& project_path) {
  auto canonical = fs::canonicalize(project_path);
  if (!canonical) return fail(kMissingProjectFolder);
  const std::string key = store_key(canonical->native());
  return data_dir / "permissions" / (key + ".json");
}

}  // namespace tarvo::permissions
