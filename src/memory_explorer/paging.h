// The page limits the explorer's listings share: a page holds 1 to 100
// entries (50 unless asked), and an offset goes at most 20000 deep. Values
// out of range are brought into it, never refused.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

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

}  // namespace tarvo::memory_explorer
