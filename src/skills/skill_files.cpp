/*
 * Judges skill folder names and licence file names by their text, the first through the shared
 * plain-name rule, the second on the last component of each path.
 */
#include "skills/skill_files.h"

#include <sys/stat.h>

#include <algorithm>

#include "skills/text_rules.h"
#include "support/plain_path.h"
#include "support/text.h"

namespace tarvo::skills {

namespace {

std::string_view last_component(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool safe_skill_folder_name(std::string_view name) { return plain_name(name, NameRule::skill_folder).has_value(); }

bool has_skill_license(std::span<const std::string> paths) {
  // Depth does not matter: "docs/License-MIT.txt" counts, through "license-mit.txt". An empty list
  // gives false.
  return std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
    const std::string_view name = last_component(path);
    if (!text::is_valid_utf8(name)) return false;
    const std::string lower = ascii_lower(name);
    return lower.starts_with("license") || lower.starts_with("copying");
  });
}

}  // namespace tarvo::skills
