#include "support/owner_stamp.h"

#include <unistd.h>

#include <charconv>
#include <sstream>

#include "support/fs.h"

namespace tarvo {

namespace {

// /proc/<pid>/stat is a few hundred bytes.
constexpr uint64_t kStatLimit = 64u << 10;

template <typename T>
std::optional<T> whole_number(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<uint64_t> process_start_ticks(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto read = fs::read_capped("/proc/" + std::to_string(pid) + "/stat", kStatLimit);
  if (!read) return std::nullopt;
  const std::string& stat = *read;
  // The command name in parentheses may hold spaces and ")"; fields after
  // the last ")" start with the state, field 3.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int index = 3; index <= 22 && (fields >> field); ++index) {
    if (index == 22) return whole_number<uint64_t>(field);
  }
  return std::nullopt;
}

std::string OwnerStamp::text() const { return std::to_string(pid) + " " + std::to_string(start_ticks) + "\n"; }

std::optional<OwnerStamp> OwnerStamp::parse(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto pid = whole_number<pid_t>(text.substr(0, space));
  auto start = whole_number<uint64_t>(text.substr(space + 1));
  if (!pid || !start || *pid <= 0) return std::nullopt;
  return OwnerStamp{*pid, *start};
}

bool OwnerStamp::alive() const { return process_start_ticks(pid) == start_ticks; }

OwnerStamp own_stamp() {
  const pid_t self = ::getpid();
  return OwnerStamp{self, process_start_ticks(self).value_or(0)};
}

}  // namespace tarvo
