/*
 * Supplies the real clock and converts between Unix milliseconds and RFC 3339 text without the C
 * library's time zone functions. Formatting splits a count into a day number and a remainder
 * within the day, then turns the day number into a date. Parsing goes the other way: small readers
 * move one shared position through the text, the fields are range-checked, and only then is the
 * date turned into a day number. Both directions count years from March, so a leap day falls at
 * the end of its year.
 */
#include "support/clock.h"

#include <cstdio>
#include <thread>

namespace tarvo {

namespace {

class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds d) const override { std::this_thread::sleep_for(d); }
};

}  // namespace

int64_t now_ms(const Clock& clock) {
  const int64_t ms = clock.now_ms();
  return ms < 0 ? 0 : ms;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year: 1970-01-01 is handled as year
  // 1969, day 306, which comes out as day 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Division truncates toward zero, so a negative z is shifted first to round down: z = -1 gives
  // era -1 and doe 146096, keeping doe within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters only on the final day of
  // an era: doe 146096 gives 145999 / 365 = 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March (0), so 10 and 11 are January and February, which belong to the
  // next calendar year.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n digits at pos.
bool digits(std::string_view t, size_t& pos, size_t n, int64_t& out) {
  // The position moves and the output is set only on success.
  if (pos + n > t.size()) return false;
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = t[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool expect(std::string_view t, size_t& pos, char c) {
  if (pos >= t.size() || t[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

namespace time_fmt {

std::string rfc3339_utc_ms(int64_t unix_ms) {
  int64_t days = unix_ms / 86'400'000;
  int64_t rem = unix_ms % 86'400'000;
  // Before 1970 the remainder is negative: -1 ms becomes day -1 with 86399999 ms, which prints as
  // 1969-12-31T23:59:59.999Z.
  if (rem < 0) {
    rem += 86'400'000;
    --days;
  }
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  const int64_t secs = rem / 1000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(y), m, d,
                static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60), static_cast<long long>(rem % 1000));
  return buf;
}

std::optional<int64_t> parse_rfc3339_ms(std::string_view t) {
  size_t pos = 0;
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(t, pos, 4, year) || !expect(t, pos, '-') || !digits(t, pos, 2, month) || !expect(t, pos, '-') ||
      !digits(t, pos, 2, day)) {
    return std::nullopt;
  }
  if (pos >= t.size() || (t[pos] != 'T' && t[pos] != 't')) return std::nullopt;
  ++pos;
  if (!digits(t, pos, 2, hour) || !expect(t, pos, ':') || !digits(t, pos, 2, minute) || !expect(t, pos, ':') ||
      !digits(t, pos, 2, second)) {
    return std::nullopt;
  }
  // The month is tested first because days_in_month uses it as an array index.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, static_cast<unsigned>(month))) {
    return std::nullopt;
  }
  // A leap second is read as the last second of its minute.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  if (second == 60) second = 59;
  int64_t nanos = 0;
  if (pos < t.size() && t[pos] == '.') {
    ++pos;
    size_t count = 0;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
      // Digits after the ninth are read but dropped, so a long fraction cannot overflow.
      if (count < 9) nanos = nanos * 10 + (t[pos] - '0');
      ++count;
      ++pos;
    }
    if (count == 0) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".5" becomes 500000000.
    for (size_t i = count; i < 9; ++i) nanos *= 10;
  }
  int64_t offset_s = 0;
  if (pos >= t.size()) return std::nullopt;
  if (t[pos] == 'Z' || t[pos] == 'z') {
    ++pos;
  } else if (t[pos] == '+' || t[pos] == '-') {
    const int64_t sign = t[pos] == '-' ? -1 : 1;
    ++pos;
    int64_t oh, om;
    if (!digits(t, pos, 2, oh) || !expect(t, pos, ':') || !digits(t, pos, 2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offset_s = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (pos != t.size()) return std::nullopt;
  const int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The offset is subtracted to reach UTC: 01:00+02:00 is 23:00 of the day before.
  const int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offset_s;
  // Whole milliseconds toward zero, as a nanosecond count divided by 10^6.
  const int64_t whole_ms = secs * 1000;
  const int64_t sub_ms = nanos / 1'000'000;
  if (secs < 0 && nanos % 1'000'000 != 0) {
    // secs*1e9 + nanos is negative: truncating toward zero rounds up.
    return whole_ms + sub_ms + 1;
  }
  return whole_ms + sub_ms;
}

}  // namespace time_fmt
}  // namespace tarvo
