#include "support/name_order.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(NameOrderTest, LowerCaseBytewisePrefixFirstStable) {
  std::vector<std::string> names = {"b", "A", "a", "ab", "Éclair", "eclair", "Z", "_x", "éclair"};
  sort_by_name_order(names, [](const std::string& n) -> const std::string& { return n; });
  // "é" (C3 A9) sorts after every ASCII letter; "A" and "a" tie and keep their order.
  EXPECT_EQ(names, (std::vector<std::string>{"_x", "A", "a", "ab", "b", "eclair", "Z", "Éclair", "éclair"}));
  EXPECT_TRUE(name_order_less("a", "ab"));
  EXPECT_FALSE(name_order_less("A", "a"));
  EXPECT_FALSE(name_order_less("a", "A"));
}

}  // namespace
}  // namespace tarvo
