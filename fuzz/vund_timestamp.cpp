// parse_vund_timestamp against an oracle written another way: integers
// and floats through 128-bit and extended-precision arithmetic, RFC 3339
// texts through the standard library's calendar. Also the writer of RFC
// 3339 times reading back through the parser.
//
// Input: a mode byte. 0: the rest is a JSON value. 1: the rest is a text.
// 2: a date-time built from the bytes (fields a little past their ranges,
// so that the edges are met often). 3: eight bytes of Unix milliseconds
// written and read back.
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "catalog/vund_import/timestamp.h"
#include "fuzz_support.h"
#include "support/clock.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;
using Millis = std::optional<int64_t>;

constexpr long double kTwoTo63 = 9223372036854775808.0L;

std::string show(const Millis& ms) { return ms ? std::to_string(*ms) : std::string("none"); }

// A float of milliseconds to an integer: truncated; refused when not finite
// or beyond 2^63 in size; exactly 2^63 becomes the largest integer.
Millis float_oracle(double x) {
  if (std::isnan(x) || std::isinf(x)) return std::nullopt;
  const double ms = std::fabs(x) < 1e11 ? x * 1000.0 : x;
  const long double t = truncl(static_cast<long double>(ms));
  if (t < -kTwoTo63 || static_cast<long double>(ms) > kTwoTo63) return std::nullopt;
  if (t == kTwoTo63) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(t);
}

Millis number_oracle(const Json& v) {
  if (v.is_number_float()) return float_oracle(v.get<double>());
  __int128 n = v.is_number_unsigned() ? static_cast<__int128>(v.get<uint64_t>()) : v.get<int64_t>();
  if (n > std::numeric_limits<int64_t>::max()) return float_oracle(static_cast<double>(v.get<uint64_t>()));
  const __int128 magnitude = n < 0 ? -n : n;
  return static_cast<int64_t>(magnitude < 100'000'000'000 ? n * 1000 : n);
}

bool take_digits(std::string_view t, size_t& pos, size_t count, int& out) {
  if (t.size() - pos < count) return false;
  out = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = t[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool take(std::string_view t, size_t& pos, std::string_view any_of) {
  if (pos >= t.size() || any_of.find(t[pos]) == std::string_view::npos) return false;
  ++pos;
  return true;
}

Millis text_oracle(std::string_view t) {
  size_t p = 0;
  int year, month, day, hour, minute, second;
  if (!take_digits(t, p, 4, year) || !take(t, p, "-") || !take_digits(t, p, 2, month) || !take(t, p, "-") ||
      !take_digits(t, p, 2, day) || !take(t, p, "Tt") || !take_digits(t, p, 2, hour) || !take(t, p, ":") ||
      !take_digits(t, p, 2, minute) || !take(t, p, ":") || !take_digits(t, p, 2, second)) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  __int128 nanos = 0;
  if (p < t.size() && t[p] == '.') {
    ++p;
    std::string fraction;
    while (p < t.size() && t[p] >= '0' && t[p] <= '9') fraction.push_back(t[p++]);
    if (fraction.empty()) return std::nullopt;
    fraction.resize(9, '0');  // digits past the ninth are cut, shorter ones padded
    nanos = std::stoll(fraction);
  }
  int offset_minutes = 0;
  if (take(t, p, "Zz")) {
  } else if (p < t.size() && (t[p] == '+' || t[p] == '-')) {
    const int sign = t[p++] == '-' ? -1 : 1;
    int oh, om;
    if (!take_digits(t, p, 2, oh) || !take(t, p, ":") || !take_digits(t, p, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (p != t.size()) return std::nullopt;
  const __int128 days = sys_days(date).time_since_epoch().count();
  const __int128 seconds = days * 86400 + hour * 3600 + minute * 60 + std::min(second, 59) -
                           static_cast<__int128>(offset_minutes) * 60;
  // Division truncates toward zero, as the reader's milliseconds do.
  return static_cast<int64_t>((seconds * 1'000'000'000 + nanos) / 1'000'000);
}

Millis oracle(const Json& v) {
  if (v.is_number()) return number_oracle(v);
  if (v.is_string()) return text_oracle(v.get_ref<const std::string&>());
  return std::nullopt;
}

void check(const Json& value) {
  const Millis got = tarvo::catalog::vund_import::parse_vund_timestamp(value);
  const Millis want = oracle(value);
  FUZZ_CHECK(got == want, "value " << value.dump() << ": got " << show(got) << ", oracle " << show(want));
}

std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  switch (in.below(4)) {
    case 0: {
      auto value = tarvo::json::parse_json(in.rest());
      if (value) check(*value);
      break;
    }
    case 1:
      check(Json(std::string(in.rest())));
      break;
    case 2: {
      char year[8];
      std::snprintf(year, sizeof year, "%04d", (in.byte() << 8 | in.byte()) % 10000);
      std::string t = std::string(year) + "-" + two(in.below(14)) + "-" + two(in.below(33)) + (in.flag() ? "T" : "t") +
                      two(in.below(25)) + ":" + two(in.below(61)) + ":" + two(in.below(62));
      if (in.flag()) t += "." + std::string(in.text(12));
      switch (in.below(4)) {
        case 0: t += "Z"; break;
        case 1: t += "z"; break;
        default: t += std::string(in.flag() ? "+" : "-") + two(in.below(25)) + ":" + two(in.below(61)); break;
      }
      t += in.rest();
      check(Json(t));
      break;
    }
    case 3: {
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits = bits << 8 | in.byte();
      // Years 0000 to 9999, the range the four-digit year can write.
      constexpr int64_t kFirst = -62'167'219'200'000;
      constexpr int64_t kLast = 253'402'300'799'999;
      const int64_t ms = kFirst + static_cast<int64_t>(bits % static_cast<uint64_t>(kLast - kFirst + 1));
      const std::string text = tarvo::time_fmt::rfc3339_utc_ms(ms);
      const Millis back = tarvo::time_fmt::parse_rfc3339_ms(text);
      FUZZ_CHECK(back == ms, ms << " written as " << shown(text) << " reads back as " << show(back));
      check(Json(text));
      break;
    }
  }
  return 0;
}
