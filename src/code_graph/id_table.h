// Node ids to node indices while a graph is built: open addressing with one
// flat array, so a million ids cost a handful of allocations, not one each.
//
//   const auto probe = table.probe(id);            // the node, or where it would go
//   if (!probe.node) table.insert(probe, index, node.id_);
//
// A slot holds 32 bits of the id's hash, the node and the id's kept text,
// so a lookup reads the slot and the text and never the node; growing
// reads neither. Lookups of many
// ids at once warm their slots first (`prefetch`), then the texts the
// slots name (`prefetch_text`), so that their cache misses overlap.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "code_graph/large_memory.h"
#include "code_graph/text_store.h"

namespace tarvo::code_graph {

class IdTable {
 public:
  IdTable() : slots_(1024) {}

  struct Probe {
    uint32_t hash = 0;
    size_t at = 0;                 // the id's slot, or the free slot it would take
    std::optional<uint32_t> node;  // the node holding the id
  };

  static uint32_t hash_of(std::string_view id) {
    const uint64_t h = std::hash<std::string_view>()(id);
    return static_cast<uint32_t>(h ^ (h >> 32));
  }

  // Room for `count` ids without growing.
  void reserve(size_t count) {
    size_t size = slots_.size();
    while (size < 2 * count) size *= 2;
    if (size > slots_.size()) resize(size);
  }

  Probe probe(std::string_view id, uint32_t hash) const {
    for (size_t at = hash & mask();; at = (at + 1) & mask()) {
      const Slot& slot = slots_[at];
      if (slot.text == nullptr) return {hash, at, std::nullopt};
      if (slot.hash == hash && text_of(slot.text) == id) return {hash, at, slot.node};
    }
  }
  Probe probe(std::string_view id) const { return probe(id, hash_of(id)); }

  // `probe` found no node and nothing was inserted since.
  void insert(const Probe& probe, uint32_t node, TextRef id) {
    slots_[probe.at] = {probe.hash, node, id};
    if (++count_ * 2 > slots_.size()) grow();
  }

  void prefetch(uint32_t hash) const { __builtin_prefetch(&slots_[hash & mask()]); }
  void prefetch_text(uint32_t hash) const {
    const Slot& slot = slots_[hash & mask()];
    if (slot.text != nullptr && slot.hash == hash) __builtin_prefetch(slot.text);
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t node = 0;
    TextRef text = nullptr;  // null: free
  };
  size_t mask() const { return slots_.size() - 1; }
  void grow() { resize(slots_.size() * 2); }
  void resize(size_t size) {
    LargeArray<Slot> old(size);
    std::swap(old, slots_);
    for (const Slot& slot : old) {
      if (slot.text == nullptr) continue;
      size_t at = slot.hash & mask();
      while (slots_[at].text != nullptr) at = (at + 1) & mask();
      slots_[at] = slot;
    }
  }

  LargeArray<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace tarvo::code_graph
