/*
 * Pins the round trip between millisecond stamps counted from 1970 and RFC 3339 text, and checks
 * that a manual clock moves by exactly the time it is given.
 */
#include "support/clock.h"

#include <gtest/gtest.h>

namespace tarvo::time_fmt {
namespace {

TEST(ClockTest, Rfc3339) {
  EXPECT_EQ(rfc3339_utc_ms(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(rfc3339_utc_ms(1767323045678), "2026-01-02T03:04:05.678Z");
  EXPECT_EQ(rfc3339_utc_ms(-1), "1969-12-31T23:59:59.999Z");
  // 04:04:05.678+01:00 is 03:04:05.678Z, hence the same stamp as above. The refused rows hold a 29
  // February outside a leap year, a space for the T, no zone, and a character after the zone.
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"1970-01-01T00:00:01.5Z", 1500},
      {"2026-01-02T04:04:05.678+01:00", 1767323045678},
      {"2026-01-02T03:04:05.6789999Z", 1767323045678},
      {"1969-12-31T23:59:59.9995Z", 0},  // toward zero
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2026-01-02 03:04:05Z", std::nullopt},
      {"2026-01-02T03:04:05", std::nullopt},
      {"2026-01-02T03:04:05Zx", std::nullopt},
  };
  for (const auto& [text, ms] : cases) EXPECT_EQ(parse_rfc3339_ms(text), ms) << text;
}

TEST(ClockTest, ManualClockMovesOnlyWhenAsked) {
  // 1000 + 250 + 750 = 2000.
  ManualClock clock(1000);
  clock.sleep_for(std::chrono::milliseconds(250));
  clock.advance(std::chrono::milliseconds(750));
  EXPECT_EQ(clock.now_ms(), 2000);
}

TEST(ClockTest, AStampIsNeverBefore1970) {
  EXPECT_EQ(tarvo::now_ms(ManualClock(42)), 42);
  EXPECT_EQ(tarvo::now_ms(ManualClock(-5)), 0);
  EXPECT_GT(tarvo::now_ms(), 1'700'000'000'000);
}

}  // namespace
}  // namespace tarvo::time_fmt
