// The records nodes share (NodeShared) while a graph is built, found by the
// text of their source file with their file type and community name: open
// addressing over one flat array, asked once per node, so that nodes whose
// files take turns cost one probe each instead of a lookup per field.
//
//   const uint64_t hash = NodeSharedTable::hash_of(file, file_type, community_name);
//   table.prefetch(hash);                                  // well before the probe
//   auto probe = table.probe(file, file_type, community_name, hash);
//   if (!probe.shared) table.insert(probe, &kept_record);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "code_graph/graph.h"

namespace tarvo::code_graph {

class NodeSharedTable {
 public:
  struct Probe {
    uint64_t hash = 0;
    size_t at = 0;                         // the record's slot, or the free one it would take
    const NodeShared* shared = nullptr;    // the record, when there is one
  };

  // `file_type` and `community_name` are kept texts, one per distinct text.
  static uint64_t hash_of(const std::optional<std::string_view>& file, TextRef file_type, TextRef community_name) {
    uint64_t hash = file ? std::hash<std::string_view>()(*file) : 0x51ED27;
    hash ^= (std::hash<TextRef>()(file_type) + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2));
    hash ^= (std::hash<TextRef>()(community_name) + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2));
    return hash;
  }

  void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }

  Probe probe(const std::optional<std::string_view>& file, TextRef file_type, TextRef community_name,
              uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.shared == nullptr) return {hash, at, nullptr};
      if (slot.hash == hash && same(*slot.shared, file, file_type, community_name)) return {hash, at, slot.shared};
    }
  }

  // `probe` found no record and nothing was inserted since.
  void insert(const Probe& probe, const NodeShared* shared) {
    slots_[probe.at] = {probe.hash, shared};
    if (++count_ * 2 > slots_.size()) grow();
  }

  static bool same(const NodeShared& shared, const std::optional<std::string_view>& file, TextRef file_type,
                   TextRef community_name) {
    if (shared.file_type != file_type || shared.community_name != community_name) return false;
    if (shared.source_file == nullptr || !file) return shared.source_file == nullptr && !file;
    return text_of(shared.source_file) == *file;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    const NodeShared* shared = nullptr;  // null: free
  };
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.shared == nullptr) continue;
      size_t at = slot.hash & mask;
      while (slots_[at].shared != nullptr) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_ = std::vector<Slot>(1024);
  size_t count_ = 0;
};

}  // namespace tarvo::code_graph
