// The page limits the explorer's listings share: a page holds 1 to 100
// entries (50 unless asked), and an offset goes at most 20000 deep. Values
// out of range are brought into it, never refused.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "support/json.h"

namespace tarvo::memory_explorer {

inline constexpr uint32_t kDefaultPageSize = 50;
inline constexpr uint32_t kMaxPageSize = 100;
inline constexpr uint32_t kMaxPageOffset = 20000;

inline uint64_t page_size(std::optional<uint32_t> limit) {
  return std::clamp<uint64_t>(limit.value_or(kDefaultPageSize), 1, kMaxPageSize);
}

inline uint64_t page_offset(std::optional<uint32_t> offset) {
  return std::min<uint64_t>(offset.value_or(0), kMaxPageOffset);
}

// An offset page's answer: its entries under `key`, then where the page
// stands in the whole listing.
template <typename Page, typename Entries>
Json offset_page_json(const char* key, const Entries& entries, const Page& page) {
  Json list = Json::array();
  for (const auto& entry : entries) list.push_back(entry.to_json());
  Json out = Json::object();
  out[key] = std::move(list);
  out["offset"] = page.offset;
  out["limit"] = page.limit;
  out["total"] = page.total;
  out["hasMore"] = page.has_more;
  out["truncated"] = page.truncated;
  return out;
}

}  // namespace tarvo::memory_explorer
