#include "code_graph/text_store.h"

#include <cstring>

namespace tarvo::code_graph {

char* TextStore::allocate(size_t size) {
  if (size > room_) {
    // A text longer than a block gets a block of its own, and the partly
    // used block stays the one being filled.
    if (size > kBlock / 4) {
      blocks_.emplace_back(size);
      return blocks_.back().data();
    }
    blocks_.emplace_back(kBlock);
    free_ = blocks_.back().data();
    room_ = kBlock;
  }
  char* out = free_;
  free_ += size;
  room_ -= size;
  return out;
}

std::string_view TextStore::add(std::string_view text) {
  if (text.empty()) return {};
  char* out = allocate(text.size());
  std::memcpy(out, text.data(), text.size());
  return {out, text.size()};
}

std::string_view TextStore::intern(std::string_view text) {
  if (const auto found = interned_.find(text); found != interned_.end()) return *found;
  const std::string_view kept = add(text);
  interned_.insert(kept);
  return kept;
}

}  // namespace tarvo::code_graph
