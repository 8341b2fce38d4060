/*
 * Resolves a typed project path and derives the hashed keys that quality files and baseline
 * entries go by.
 */
#include "quality/project.h"

#include <sys/stat.h>

#include "support/fs.h"
#include "support/project_folder.h"
#include "support/hash.h"

namespace tarvo::quality {

Result<std::filesystem::path> project(const std::string& path) {
  return fs::project_folder(path, {.empty = kNoProject, .missing = kNoProject, .not_a_folder = kNoProject,
                                   .unresolved = ""},
                            {.trim = false, .absolute = true});
}

std::string private_key(std::string_view label, std::string_view data) {
  std::string bytes(label);
  // Pushed as a character, since appending the literal "\0" would add nothing.
  bytes.push_back('\0');
  bytes.append(data);
  return hash::sha256_hex(bytes);
}

}  // namespace tarvo::quality
