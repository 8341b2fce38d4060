// The texts of a built code graph, held in a few large blocks instead of
// one string per field: a graph of a million nodes then costs a few dozen
// allocations, and the views handed out stay valid for the store's life
// (also after the store is moved, as the blocks themselves never move).
//
//   TextStore store;
//   std::string_view id = store.add(raw_id);          // a copy of its own
//   std::string_view file = store.intern(raw_file);   // one copy per distinct text
//   char* out = store.allocate(n);                    // n bytes to fill, then view them
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "code_graph/large_memory.h"

namespace tarvo::code_graph {

class TextStore {
 public:
  TextStore() = default;
  TextStore(TextStore&&) = default;
  TextStore& operator=(TextStore&&) = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;

  // Room for `size` bytes that stays where it is.
  char* allocate(size_t size);
  std::string_view add(std::string_view text);
  // The same view for every equal text: for the few texts many records
  // repeat (source files, relations, community names).
  std::string_view intern(std::string_view text);

 private:
  static constexpr size_t kBlock = kLargeBytes;
  std::vector<LargeBlock> blocks_;
  char* free_ = nullptr;
  size_t room_ = 0;
  std::unordered_set<std::string_view> interned_;
};

}  // namespace tarvo::code_graph
