/*
 * Writes, reads back and checks a record that ties a pid to its process's start time. The start
 * time comes from the process's stat record, both when a stamp is made and when alive() compares
 * it.
 */
#include "support/owner_stamp.h"

#include <unistd.h>

#include <charconv>

#include "support/proc_stat.h"

namespace tarvo {

namespace {

// The number must fill the whole text: "12x", " 12" and an out-of-range value all give nullopt.
template <typename T>
std::optional<T> whole_number(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<uint64_t> process_start_ticks(pid_t pid) {
  const auto stat = read_proc_stat(pid);
  if (!stat) return std::nullopt;
  return stat->start_ticks;
}

std::string OwnerStamp::text() const { return std::to_string(pid) + " " + std::to_string(start_ticks) + "\n"; }

std::optional<OwnerStamp> OwnerStamp::parse(std::string_view text) {
  // The line feed is written last, so a record cut to "123 45" is refused instead of passing for a
  // shorter start time.
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto pid = whole_number<pid_t>(text.substr(0, space));
  auto start = whole_number<uint64_t>(text.substr(space + 1));
  if (!pid || !start || *pid <= 0) return std::nullopt;
  return OwnerStamp{*pid, *start};
}

// A process that is gone gives nullopt, which equals no number, so the answer is false.
bool OwnerStamp::alive() const { return process_start_ticks(pid) == start_ticks; }

OwnerStamp own_stamp() {
  const pid_t self = ::getpid();
  return OwnerStamp{self, process_start_ticks(self).value_or(0)};
}

}  // namespace tarvo
