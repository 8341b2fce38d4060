#include "catalog/inventory_antigravity/protobuf_wire.h"

#include <gtest/gtest.h>

#include "wire_encoding.h"

namespace tarvo::catalog::inventory_antigravity {
namespace {

using testing::field;
using testing::varint_bytes;

TEST(Varint, Values) {
  const std::pair<std::string, std::optional<uint64_t>> cases[] = {
      {std::string("\x00", 1), 0},
      {"\x7f", 127},
      {"\x80\x01", 128},
      {varint_bytes(UINT64_MAX), UINT64_MAX},
      {std::string(9, '\x80') + "\x01", 1ull << 63},
      {std::string(9, '\xff') + "\x01", UINT64_MAX},
      {std::string(9, '\x80') + "\x02", std::nullopt},
      {"\x80", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [bytes, want] : cases) {
    size_t pos = 0;
    EXPECT_EQ(varint(bytes, pos), want) << bytes.size();
    if (want) {
      EXPECT_EQ(pos, bytes.size());
    }
  }
}

TEST(Fields, KeepsLengthDelimitedAndSkipsTheRest) {
  const std::string message = varint_bytes(1 << 3 | 0) + varint_bytes(300) +  // varint
                              field(2, "two") +                               //
                              varint_bytes(3 << 3 | 1) + std::string(8, 'x') +  // 64-bit
                              varint_bytes(4 << 3 | 5) + std::string(4, 'y') +  // 32-bit
                              field(1000, "");
  auto list = fields(message);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].number, 2u);
  EXPECT_EQ((*list)[0].bytes, "two");
  EXPECT_EQ((*list)[1].number, 1000u);
  EXPECT_EQ((*list)[1].bytes, "");
  EXPECT_TRUE(fields(""));
}

TEST(Fields, Malformed) {
  const std::string cases[] = {
      varint_bytes(0 << 3 | 2) + varint_bytes(0),          // field number 0
      varint_bytes(1 << 3 | 3),                            // group start
      varint_bytes(1 << 3 | 4),                            // group end
      varint_bytes(1 << 3 | 6),                            //
      varint_bytes(1 << 3 | 7),                            //
      varint_bytes(1 << 3 | 2) + varint_bytes(5) + "abc",  // length past the end
      varint_bytes(1 << 3 | 1) + "1234567",                // 64-bit value cut
      varint_bytes(1 << 3 | 5) + "123",                    // 32-bit value cut
      varint_bytes(1 << 3 | 0) + "\x80",                   // varint cut
      field(1, "ok") + "\x0a",                             // length missing
      varint_bytes(1 << 3 | 2) + std::string(9, '\xff') + "\x01",  // huge length
  };
  for (const auto& c : cases) EXPECT_FALSE(fields(c)) << c.size();
}

}  // namespace
}  // namespace tarvo::catalog::inventory_antigravity
