/*
 * Checks parse_vund_timestamp, which turns a JSON number or date string into milliseconds since
 * the epoch and answers nullopt for anything it cannot use.
 */
#include "catalog/vund_import/timestamp.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarvo::catalog::vund_import {
namespace {

struct Case {
  const char* json;
  std::optional<int64_t> ms;
};

TEST(ParseVundTimestamp, Table) {
  // A number smaller in size than 100000000000 is taken as seconds and multiplied by 1000; from
  // there on it is already milliseconds, below zero as well. 9223372036854775808 is one past
  // int64_t and gives the maximum, while 1e20 gives nullopt. Digits past the millisecond are cut,
  // so .123999 counts as 123.
  const Case cases[] = {
      {"1700000000", 1'700'000'000'000},
      {"99999999999", 99'999'999'999'000},
      {"100000000000", 100'000'000'000},
      {"-1", -1000},
      {"-100000000000", -100'000'000'000},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"1700000000.5", 1'700'000'000'500},
      {"1.7e9", 1'700'000'000'000},
      {"1e20", std::nullopt},
      {"-1e20", std::nullopt},
      {"9223372036854775808", std::numeric_limits<int64_t>::max()},
      {"18446744073709551615", std::nullopt},
      {"\"1970-01-01T00:00:01.5Z\"", 1500},
      {"\"2024-05-06T07:08:09.123999+02:00\"", 1'714'972'089'123},
      {"\"1970-01-01 00:00:01Z\"", std::nullopt},
      {"\"yesterday\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_vund_timestamp(Json::parse(c.json)), c.ms) << c.json;
  }
}

}  // namespace
}  // namespace tarvo::catalog::vund_import
