// The storage a built graph lives in: arrays that move from the ordinary
// allocator to mapped memory and grow by remapping, and the text store
// whose references must stay valid while it fills.
#include "code_graph/large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "code_graph/text_store.h"

namespace tarvo::code_graph {
namespace {

TEST(LargeMemory, AnArrayKeepsItsValuesAcrossEveryGrowth) {
  // 3 million values cross the 2 MiB line and then grow by remapping.
  LargeArray<uint32_t> values;
  for (uint32_t k = 0; k < 3'000'000; ++k) values.push_back(k * 7);
  ASSERT_EQ(values.size(), 3'000'000u);
  for (uint32_t k = 0; k < values.size(); k += 997) ASSERT_EQ(values[k], k * 7) << k;
  EXPECT_EQ(values.back(), 2'999'999u * 7);

  LargeArray<uint32_t> moved = std::move(values);
  EXPECT_EQ(moved[1'234'567], 1'234'567u * 7);
  moved.resize(10);
  moved.resize(1'000'000);
  EXPECT_EQ(moved[9], 63u);
  EXPECT_EQ(moved[10], 0u);  // grown values start empty
  EXPECT_EQ(moved[999'999], 0u);
}

TEST(LargeMemory, TextReferencesStayValidWhileTheStoreFills) {
  TextStore store;
  std::vector<TextRef> kept;
  for (int k = 0; k < 200'000; ++k) kept.push_back(store.add("text " + std::to_string(k)));
  const std::string long_text(3 << 20, 'x');  // longer than a block
  const TextRef own = store.add(long_text);
  const TextRef empty = store.add("");
  for (int k = 0; k < 200'000; k += 1'999) EXPECT_EQ(text_of(kept[k]), "text " + std::to_string(k));
  EXPECT_EQ(text_of(own), long_text);
  EXPECT_EQ(text_of(empty), "");

  TextStore moved = std::move(store);
  const TextRef first = moved.intern("src/a.py");
  for (int k = 0; k < 5'000; ++k) moved.intern("file" + std::to_string(k));
  EXPECT_EQ(moved.intern("src/a.py"), first);  // one copy per distinct text
  EXPECT_NE(moved.intern("src/A.py"), first);
  EXPECT_EQ(text_of(kept[0]), "text 0");
}

}  // namespace
}  // namespace tarvo::code_graph
