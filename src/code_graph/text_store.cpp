/*
 * Packs texts back to back into blocks and hands out a pointer to each one's length, which is
 * written just before its bytes. Plain additions and interned texts go through the same allocation
 * but pass different chains, so each fills its own blocks. Interning probes a hash table first and
 * allocates only when the probe ends at a free slot.
 */
#include "code_graph/text_store.h"

#include <algorithm>
#include <functional>

namespace tarvo::code_graph {

TextRef TextStore::allocate(size_t size) { return allocate(size, added_); }

TextRef TextStore::allocate(size_t size, Chain& chain) {
  const size_t needed = sizeof(uint32_t) + size;
  char* out;
  if (needed > kBlock / 4) {
    // A long text gets a block of its own; the partly used block stays
    // the one being filled.
    blocks_.emplace_back(needed);
    out = blocks_.back().data();
  } else {
    if (needed > chain.room) {
      // The interned chain starts at 64 KiB, so a text short enough to share a block can still
      // exceed the chain's current block size; the larger of the two always fits it. What was left
      // of the previous block stays unused.
      const size_t block = std::max(chain.block, needed);
      blocks_.emplace_back(block);
      chain.free = blocks_.back().data();
      chain.room = block;
      chain.block = std::min(2 * chain.block, kBlock);
    }
    out = chain.free;
    chain.free += needed;
    chain.room -= needed;
  }
  const auto length = static_cast<uint32_t>(size);
  // Copied bytewise because nothing is padded: after a 3-byte text, which takes 7 bytes, the next
  // length starts at an odd offset.
  std::memcpy(out, &length, sizeof length);
  return out;
}

TextRef TextStore::add(std::string_view text) {
  const TextRef kept = allocate(text.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(bytes(kept), text.data(), text.size());
  return kept;
}

TextRef TextStore::intern(std::string_view text) {
  const size_t hash = std::hash<std::string_view>()(text);
  const size_t mask = interned_.size() - 1;
  size_t at = hash & mask;
  // The loop ends because at least half the slots are free. Comparing the stored hash first avoids
  // reading the bytes of most texts that merely collide.
  for (; interned_[at].text != nullptr; at = (at + 1) & mask) {
    if (interned_[at].hash == hash && text_of(interned_[at].text) == text) return interned_[at].text;
  }
  const TextRef kept = allocate(text.size(), interned_chain_);
  if (!text.empty()) std::memcpy(bytes(kept), text.data(), text.size());
  interned_[at] = {hash, kept};
  // With 64 slots, the 33rd distinct text doubles the table to 128. The size stays a power of two,
  // which the mask depends on.
  if (++interned_count_ * 2 > interned_.size()) grow_interned();
  return kept;
}

void TextStore::grow_interned() {
  std::vector<Interned> old(interned_.size() * 2);
  old.swap(interned_);
  const size_t mask = interned_.size() - 1;
  // Entries are already distinct and carry their hash, so they are placed again without comparing
  // texts; references handed out earlier keep their value.
  for (const Interned& entry : old) {
    if (entry.text == nullptr) continue;
    size_t at = entry.hash & mask;
    while (interned_[at].text != nullptr) at = (at + 1) & mask;
    interned_[at] = entry;
  }
}

}  // namespace tarvo::code_graph
