#include "git_panel/readers.h"

#include <algorithm>
#include <charconv>

#include "support/text.h"

namespace tarvo::git_panel {

namespace {

constexpr size_t kLogFields = 5;

// The pieces between NULs; the NUL that ends the last one adds none.
std::vector<std::string_view> nul_fields(std::string_view output) {
  std::vector<std::string_view> fields;
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\0', start);
    if (end == std::string_view::npos) end = output.size();
    fields.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// A full object name: 40 (SHA-1) or 64 (SHA-256) lower-case hex digits.
bool is_object_name(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The subject without the white space at its end (its start is kept).
std::string without_trailing_space(std::string_view subject) {
  const std::string trimmed = text::trim(subject);
  if (trimmed.empty()) return trimmed;
  // Everything before the trimmed text is white space, so it is found there.
  return std::string(subject.substr(0, subject.find(trimmed) + trimmed.size()));
}

}  // namespace

std::vector<std::string> read_branch_list(std::string_view output) {
  std::vector<std::string> names;
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    if (end > start) names.emplace_back(output.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::string read_current_branch(std::string_view output) {
  if (output.ends_with('\n')) output.remove_suffix(1);
  return std::string(output);
}

GitLog read_log(std::string_view output) {
  GitLog log;
  const auto fields = nul_fields(output);
  for (size_t i = 0; i < fields.size(); i += kLogFields) {
    // Every record starts with its full hash; anything else means the
    // output is not what was asked for, and nothing after it is trusted.
    if (!is_object_name(fields[i])) break;
    auto field = [&](size_t k) -> std::optional<std::string> {
      if (i + k >= fields.size()) return std::nullopt;
      return std::string(fields[i + k]);
    };
    GitLogEntry entry{.author = field(2), .date = field(3), .sha = field(0), .short_sha = field(1), .subject = {}};
    if (i + 4 < fields.size()) entry.subject = without_trailing_space(fields[i + 4]);
    log.push_back(std::move(entry));
  }
  return log;
}

std::optional<uint64_t> read_object_size(std::string_view output) {
  const std::string trimmed = text::trim(output);
  uint64_t size = 0;
  const char* end = trimmed.data() + trimmed.size();
  const auto [ptr, ec] = std::from_chars(trimmed.data(), end, size);
  if (trimmed.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return size;
}

}  // namespace tarvo::git_panel
