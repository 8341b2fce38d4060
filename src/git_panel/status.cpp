#include "git_panel/status.h"

#include <unicode/utf8.h>

#include <charconv>

namespace tarvo::git_panel {

namespace {

using Reading = std::optional<std::string_view>;

constexpr std::string_view kHeader = "## ";
constexpr std::string_view kUnbornPrefixes[] = {"No commits yet on ", "Initial commit on "};

// The NUL-separated records, empty pieces dropped.
std::vector<std::string_view> records_of(std::string_view output) {
  std::vector<std::string_view> records;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\0', start);
    if (end == std::string_view::npos) end = output.size();
    if (end > start) records.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return records;
}

// A signed decimal: an optional sign, then one or more digits and nothing
// else; 0 when it does not read or does not fit.
int32_t read_count(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return 0;
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return 0;
  return value;
}

void read_header(std::string_view header, GitStatus& status) {
  for (std::string_view prefix : kUnbornPrefixes) {
    while (header.starts_with(prefix)) header.remove_prefix(prefix.size());
  }
  std::string_view head = header;
  std::string_view tracking;
  if (const size_t bracket = header.find(" ["); bracket != std::string_view::npos) {
    head = header.substr(0, bracket);
    tracking = header.substr(bracket + 2);
  }
  if (const size_t dots = head.find("..."); dots != std::string_view::npos) {
    status.branch = std::string(head.substr(0, dots));
    if (dots + 3 < head.size()) status.upstream = std::string(head.substr(dots + 3));
  } else {
    status.branch = std::string(head);
  }

  while (!tracking.empty() && tracking.back() == ']') tracking.remove_suffix(1);
  size_t start = 0;
  while (start <= tracking.size()) {
    size_t end = tracking.find(", ", start);
    if (end == std::string_view::npos) end = tracking.size();
    const std::string_view piece = tracking.substr(start, end - start);
    if (piece.starts_with("ahead ")) {
      status.ahead = read_count(piece.substr(6));
    } else if (piece.starts_with("behind ")) {
      status.behind = read_count(piece.substr(7));
    }
    start = end + 2;
  }
}

// The first two characters of a record; a missing second one is a space.
std::pair<char32_t, char32_t> status_chars(std::string_view record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
  const int32_t length = static_cast<int32_t>(record.size());
  int32_t i = 0;
  UChar32 first = ' ';
  UChar32 second = ' ';
  if (i < length) U8_NEXT_OR_FFFD(bytes, i, length, first);
  if (i < length) U8_NEXT_OR_FFFD(bytes, i, length, second);
  return {static_cast<char32_t>(first), static_cast<char32_t>(second)};
}

// The record from its fourth byte on, or empty when that byte does not
// start a character.
std::string_view path_of(std::string_view record) {
  if (record.size() < 3) return {};
  if (record.size() > 3 && (static_cast<unsigned char>(record[3]) & 0xC0) == 0x80) return {};
  return record.substr(3);
}

}  // namespace

std::pair<Reading, Reading> status_readings(char32_t c) {
  switch (c) {
    case U' ': return {std::nullopt, std::nullopt};
    case U'?': return {std::nullopt, "untracked"};
    case U'A': return {"added", "added"};
    case U'C': return {"copied", "copied"};
    case U'D': return {"deleted", "deleted"};
    case U'R': return {"renamed", "renamed"};
    case U'U': return {"conflict", "conflict"};
    default: return {"modified", "modified"};
  }
}

GitStatus parse_status(std::string_view output) {
  GitStatus status;
  const auto records = records_of(output);
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string_view record = records[i];
    if (record.starts_with(kHeader)) {
      read_header(record.substr(kHeader.size()), status);
      continue;
    }
    const auto [x, y] = status_chars(record);
    StatusEntry entry;
    entry.path = std::string(path_of(record));
    entry.index = status_readings(x).first;
    entry.worktree = status_readings(y).second;
    // git also writes a rename in the work tree's column alone (` R new`,
    // an intent-to-add file whose content matches a deleted one), and
    // follows it with its source just the same.
    if (x == U'R' || x == U'C' || y == U'R' || y == U'C') {
      entry.from = i + 1 < records.size() ? std::string(records[i + 1]) : std::string();
      ++i;
    }
    status.files.push_back(std::move(entry));
  }
  return status;
}

}  // namespace tarvo::git_panel
