/*
 * Reads the record as text, cuts the name out between its parentheses, splits the remainder on
 * whitespace and converts the wanted fields, or answers nothing.
 */
#include "support/proc_stat.h"

#include <charconv>
#include <sstream>
#include <vector>

#include "support/fs.h"

namespace tarvo {

namespace {

// /proc/<pid>/stat is a few hundred bytes.
constexpr uint64_t kStatLimit = 64u << 10;

// Refuses text with anything left over, such as "12x", and a number too large for T.
template <typename T>
bool whole_number(const std::string& text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<ProcStat> read_proc_stat(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto read = fs::read_capped("/proc/" + std::to_string(pid) + "/stat", kStatLimit);
  if (!read) return std::nullopt;
  const size_t open = read->find('('), close = read->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream rest(read->substr(close + 1));
  // Field 3 (the state) is element 0; 4 the parent, 5 the group, 6 the
  // session, 22 the start time.
  std::vector<std::string> fields;
  // Field n lands at element n - 3, so 20 elements reach just as far as field 22, element 19.
  for (std::string field; fields.size() < 20 && rest >> field;) fields.push_back(std::move(field));
  ProcStat stat;
  // In "7 (a) b) S", open is 2 and close is 7, so the 4 characters "a) b" are the name.
  stat.name = read->substr(open + 1, close - open - 1);
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  stat.state = fields[0][0];
  if (!whole_number(fields[1], stat.parent) || !whole_number(fields[2], stat.group) ||
      !whole_number(fields[3], stat.session) || !whole_number(fields[19], stat.start_ticks)) {
    return std::nullopt;
  }
  return stat;
}

}  // namespace tarvo
