// Time sources. Code that measures time or stamps records takes a Clock so
// tests can move time without sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

class Clock {
 public:
  virtual ~Clock() = default;
  // Unix time in milliseconds.
  virtual int64_t now_ms() const = 0;
  // Monotonic time for deadlines.
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
  virtual void sleep_for(std::chrono::milliseconds d) const = 0;
};

// The real clock.
const Clock& system_clock();

// Unix time in milliseconds for a stamp: a clock set before 1970 reads 0.
int64_t now_ms(const Clock& clock = system_clock());

// A clock for tests: time moves only when advanced (sleep_for advances it).
class ManualClock : public Clock {
 public:
  explicit ManualClock(int64_t start_ms = 1'700'000'000'000) : ms_(start_ms) {}
  int64_t now_ms() const override { return ms_; }
  std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms_));
  }
  void sleep_for(std::chrono::milliseconds d) const override { ms_ += d.count(); }
  void advance(std::chrono::milliseconds d) { ms_ += d.count(); }

 private:
  mutable int64_t ms_;
};

namespace time_fmt {
// RFC 3339 in UTC with milliseconds: "2026-01-02T03:04:05.678Z".
std::string rfc3339_utc_ms(int64_t unix_ms);
// Parses an RFC 3339 date-time (offset or Z, optional fraction) to Unix ms.
std::optional<int64_t> parse_rfc3339_ms(std::string_view text);
}  // namespace time_fmt

}  // namespace tarvo
