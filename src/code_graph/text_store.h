// The texts of a built code graph, held in a few large blocks instead of
// one string per field: a graph of a million nodes then costs a few dozen
// allocations. A kept text is named by one pointer, a `TextRef`, to its
// length (4 bytes) followed by its bytes, so that a record holding many
// texts stays small. Texts never move (also when the store is moved), so
// references stay valid for the store's life.
//
//   TextStore store;
//   TextRef id = store.add(raw_id);          // a copy of its own
//   TextRef file = store.intern(raw_file);   // one copy per distinct text
//   std::string_view shown = text_of(id);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "code_graph/large_memory.h"

namespace tarvo::code_graph {

// A kept text; null where a text is optional and absent.
using TextRef = const char*;

inline std::string_view text_of(TextRef text) {
  uint32_t size;
  std::memcpy(&size, text, sizeof size);
  return {text + sizeof size, size};
}
inline std::optional<std::string_view> optional_text(TextRef text) {
  if (text == nullptr) return std::nullopt;
  return text_of(text);
}

class TextStore {
 public:
  TextStore() = default;
  TextStore(TextStore&&) = default;
  TextStore& operator=(TextStore&&) = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;

  // Room for a text of `size` bytes, its length already written: fill
  // `bytes(ref)` with the text.
  TextRef allocate(size_t size);
  static char* bytes(TextRef text) { return const_cast<char*>(text) + sizeof(uint32_t); }
  TextRef add(std::string_view text);
  // The same reference for every equal text: for the few texts many
  // records repeat (source files, relations, community names).
  TextRef intern(std::string_view text);

 private:
  static constexpr size_t kBlock = kLargeBytes;
  // Where texts are being added: interned texts fill blocks of their own,
  // so that the few texts compared on every lookup stay close together.
  // A chain's blocks start at `block` bytes and double up to kBlock.
  struct Chain {
    size_t block = kBlock;
    char* free = nullptr;
    size_t room = 0;
  };
  TextRef allocate(size_t size, Chain& chain);
  struct Interned {
    size_t hash = 0;
    TextRef text = nullptr;  // null: free
  };
  void grow_interned();

  std::vector<LargeBlock> blocks_;
  Chain added_;
  Chain interned_chain_{64 * 1024};
  // Open addressing: interning is asked once per record.
  std::vector<Interned> interned_ = std::vector<Interned>(64);
  size_t interned_count_ = 0;
};

}  // namespace tarvo::code_graph
