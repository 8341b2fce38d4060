// The lock owner record on any bytes: read exactly when it is "<pid>
// <start ticks>\n" with a pid from 1 up and both numbers in decimal digits
// (a leading zero allowed), as those numbers; the record a stamp writes
// reads back to that stamp.
#include <charconv>
#include <climits>

#include "fuzz_support.h"
#include "support/owner_stamp.h"

namespace {

using tarvo::fuzz::shown;

// Decimal digits only, within `max`.
std::optional<uint64_t> digits(std::string_view text, uint64_t max) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (value > (max - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto stamp = tarvo::OwnerStamp::parse(text);
  std::optional<tarvo::OwnerStamp> want;
  if (text.ends_with('\n')) {
    const std::string_view line = text.substr(0, text.size() - 1);
    const size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      const auto pid = digits(line.substr(0, space), INT_MAX);
      const auto ticks = digits(line.substr(space + 1), UINT64_MAX);
      if (pid && *pid > 0 && ticks) want = tarvo::OwnerStamp{static_cast<pid_t>(*pid), *ticks};
    }
  }
  FUZZ_CHECK(stamp.has_value() == want.has_value() &&
                 (!stamp || (stamp->pid == want->pid && stamp->start_ticks == want->start_ticks)),
             "read " << shown(text) << " as " << (stamp ? shown(stamp->text()) : "nothing"));
  if (stamp) {
    const auto again = tarvo::OwnerStamp::parse(stamp->text());
    FUZZ_CHECK(again && again->pid == stamp->pid && again->start_ticks == stamp->start_ticks,
               "written as " << shown(stamp->text()));
  }
  return 0;
}
