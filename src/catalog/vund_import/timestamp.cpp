/*
 * Turns a JSON number or text into Unix milliseconds: integers are scaled in integer arithmetic,
 * floats and unsigned values beyond int64 go through from_float, and texts go to the RFC 3339
 * parser.
 */
#include "catalog/vund_import/timestamp.h"

#include <cmath>
#include <limits>
#include <string>

#include "support/clock.h"

namespace tarvo::catalog::vund_import {

namespace {

// Below this magnitude a number counts as seconds.
constexpr double kSecondsLimit = 100'000'000'000.0;
constexpr int64_t kSecondsLimitInt = 100'000'000'000;
constexpr double kTwoTo63 = 9223372036854775808.0;

std::optional<int64_t> from_float(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  const double ms = std::fabs(x) < kSecondsLimit ? x * 1000.0 : x;
  // Tested after scaling and before the cast, because casting a double outside the int64 range is
  // undefined; 1.5 gives 1500, while 1e19 gives nothing.
  if (std::fabs(ms) > kTwoTo63) return std::nullopt;
  // Exactly 2^63 does not fit; it saturates like a float-to-integer cast.
  if (ms >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(std::trunc(ms));
}

}  // namespace

std::optional<int64_t> parse_vund_timestamp(const Json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return from_float(static_cast<double>(n));
    const auto v = static_cast<int64_t>(n);
    return v < kSecondsLimitInt ? v * 1000 : v;
  }
  if (value.is_number_integer()) {
    const int64_t v = value.get<int64_t>();
    // Compared on both sides rather than through abs, which overflows for the smallest int64; a
    // scaled value stays below 10^14 in magnitude.
    return (v > -kSecondsLimitInt && v < kSecondsLimitInt) ? v * 1000 : v;
  }
  if (value.is_number_float()) return from_float(value.get<double>());
  if (value.is_string()) return time_fmt::parse_rfc3339_ms(value.get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace tarvo::catalog::vund_import
