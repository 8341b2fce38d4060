#include "skills/skill_files.h"

#include <sys/stat.h>

#include <algorithm>

#include "skills/text_rules.h"
#include "support/text.h"

namespace tarvo::skills {

namespace {

constexpr size_t kMaxFolderNameBytes = 100;

bool folder_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

std::string_view last_component(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool safe_skill_folder_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxFolderNameBytes || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), folder_name_byte);
}

bool has_skill_license(std::span<const std::string> paths) {
  return std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
    const std::string_view name = last_component(path);
    if (!text::is_valid_utf8(name)) return false;
    const std::string lower = ascii_lower(name);
    return lower.starts_with("license") || lower.starts_with("copying");
  });
}

}  // namespace tarvo::skills
