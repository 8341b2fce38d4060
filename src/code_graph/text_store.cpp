#include "code_graph/text_store.h"

namespace tarvo::code_graph {

TextRef TextStore::allocate(size_t size) {
  const size_t needed = sizeof(uint32_t) + size;
  char* out;
  if (needed > kBlock / 4) {
    // A long text gets a block of its own; the partly used block stays
    // the one being filled.
    blocks_.emplace_back(needed);
    out = blocks_.back().data();
  } else {
    if (needed > room_) {
      blocks_.emplace_back(kBlock);
      free_ = blocks_.back().data();
      room_ = kBlock;
    }
    out = free_;
    free_ += needed;
    room_ -= needed;
  }
  const auto length = static_cast<uint32_t>(size);
  std::memcpy(out, &length, sizeof length);
  return out;
}

TextRef TextStore::add(std::string_view text) {
  const TextRef kept = allocate(text.size());
  if (!text.empty()) std::memcpy(bytes(kept), text.data(), text.size());
  return kept;
}

TextRef TextStore::intern(std::string_view text) {
  if (const auto found = interned_.find(text); found != interned_.end()) return found->second;
  const TextRef kept = add(text);
  interned_.emplace(text_of(kept), kept);
  return kept;
}

}  // namespace tarvo::code_graph
