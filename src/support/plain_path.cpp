/*
 * Checks path text from outside before it is used, and names the first fault found. plain_relative
 * splits a relative path and passes each name to take_name, which refuses, drops or keeps it by
 * the rule; plain_name checks a single name. Nothing is looked up on disk, and the names returned
 * are views into the caller's text.
 */
#include "support/plain_path.h"

#include <algorithm>

namespace tarvo {

namespace {

constexpr size_t kMaxSkillFolderBytes = 100;
constexpr size_t kMaxPackIdBytes = 80;

// What differs between the rules before the path is split into names; the defaults are those of
// every rule but typed.
struct RelativeShape {
  bool backslash_separates = false;
  bool drive_refused = false;
  size_t max_bytes = 0;  // 0: no limit of its own
};

RelativeShape shape_of(RelativeRule rule) {
  if (rule == RelativeRule::typed) return {.backslash_separates = true, .drive_refused = true, .max_bytes = kMaxTypedRelativePath};
  return {};
}

bool is_separator(char c, const RelativeShape& shape) { return c == '/' || (shape.backslash_separates && c == '\\'); }

// Empty names are kept, so that take_name can judge them by rule: "a//b" gives "a", "", "b".
std::vector<std::string_view> split(std::string_view text, const RelativeShape& shape) {
  std::vector<std::string_view> names;
  size_t start = 0;
  // The end of the text counts as a separator, which is how the last name gets pushed; "a/"
  // therefore ends with an empty name.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_separator(text[i], shape)) continue;
    names.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return names;
}

// The first fault of one name under `rule`; the kept names gather in `kept`.
std::expected<void, PathFault> take_name(std::string_view name, RelativeRule rule, bool first,
                                         std::vector<std::string_view>& kept) {
  switch (rule) {
    // These two rules refuse what the others let through, so a doubled or trailing separator is a
    // fault here.
    case RelativeRule::strict:
    case RelativeRule::typed:
      if (name.empty()) return std::unexpected(PathFault::empty_name);
      if (name == ".") return std::unexpected(PathFault::dot);
      if (name == "..") return std::unexpected(PathFault::dot_dot);
      break;
    // Empty names and "." vanish without a fault: "a//./b/" is kept as "a", "b".
    case RelativeRule::tidied:
      if (name == "..") return std::unexpected(PathFault::dot_dot);
      if (name.empty() || name == ".") return {};
      break;
    // Only a leading "." is refused; later ones and empty names stay in the result, so "a/./b/"
    // gives "a", ".", "b", "".
    case RelativeRule::carried:
      if (name == "..") return std::unexpected(PathFault::dot_dot);
      if (first && name == ".") return std::unexpected(PathFault::dot);
      break;
  }
  kept.push_back(name);
  return {};
}

// Spelled out as ASCII ranges, so the answer does not depend on the locale and every byte of a
// non-ASCII character is refused.
bool name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

std::expected<std::vector<std::string_view>, PathFault> plain_relative(std::string_view text, RelativeRule rule) {
  const RelativeShape shape = shape_of(rule);
  if (text.empty()) return std::unexpected(PathFault::empty);
  if (shape.max_bytes != 0 && text.size() > shape.max_bytes) return std::unexpected(PathFault::too_long);
  // Tested before splitting, because tidied would otherwise drop the empty first name of "/a" and
  // answer "a" as relative.
  if (is_separator(text.front(), shape)) return std::unexpected(PathFault::absolute);
  // A colon anywhere is refused, not just one after a drive letter: "a/b:c" fails too.
  if (shape.drive_refused && text.find(':') != std::string_view::npos) return std::unexpected(PathFault::drive);
  // A NUL would cut the path short where it reaches the system or git, so
  // that "a/..\0x" passed here as a name and arrived as "a/..".
  if (text.find('\0') != std::string_view::npos) return std::unexpected(PathFault::nul);
  std::vector<std::string_view> kept;
  bool first = true;
  for (const std::string_view name : split(text, shape)) {
    if (auto taken = take_name(name, rule, first, kept); !taken) return std::unexpected(taken.error());
    first = false;
  }
  // Reached when tidied has dropped every name, as for "./."; a successful result thus holds at
  // least one name.
  if (kept.empty()) return std::unexpected(PathFault::dot);
  return kept;
}

std::expected<void, PathFault> plain_name(std::string_view text, NameRule rule) {
  // The portable rules limit both the length and the bytes of a name; for the others max_bytes
  // stays 0, which means no limit.
  const bool portable = rule == NameRule::skill_folder || rule == NameRule::pack_id;
  const size_t max_bytes = rule == NameRule::skill_folder ? kMaxSkillFolderBytes
                           : rule == NameRule::pack_id    ? kMaxPackIdBytes
                                                          : 0;
  if (text.empty()) return std::unexpected(PathFault::empty);
  if (max_bytes != 0 && text.size() > max_bytes) return std::unexpected(PathFault::too_long);
  // Needed even for the portable rules, since name_byte accepts dots; "..." is an ordinary name
  // and passes.
  if (text == ".") return std::unexpected(PathFault::dot);
  if (text == "..") return std::unexpected(PathFault::dot_dot);
  if (text.find('\0') != std::string_view::npos) return std::unexpected(PathFault::nul);
  // A backslash is a separator only in a typed entry; under the portable rules it is refused
  // further down as a bad byte.
  const std::string_view separators = rule == NameRule::typed_entry ? "/\\" : "/";
  if (text.find_first_of(separators) != std::string_view::npos) return std::unexpected(PathFault::separator);
  if (portable && !std::all_of(text.begin(), text.end(), name_byte)) return std::unexpected(PathFault::bad_byte);
  return {};
}

}  // namespace tarvo
