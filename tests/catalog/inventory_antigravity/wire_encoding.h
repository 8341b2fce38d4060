// Protocol-buffer and summary encodings written by tests. Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/hash.h"

namespace tarvo::catalog::inventory_antigravity::testing {

inline std::string varint_bytes(uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}

// A length-delimited field.
inline std::string field(uint64_t number, std::string_view bytes) {
  return varint_bytes(number << 3 | 2) + varint_bytes(bytes.size()) + std::string(bytes);
}

// One conversation summary naming `folder_url` as its workspace.
inline std::string summary(std::string_view id, std::string_view folder_url) {
  const std::string details = field(3, "other") + field(9, field(1, folder_url));
  return field(1, id) + field(2, field(1, hash::base64_encode(details)));
}

inline std::string summary_list(const std::vector<std::string>& summaries) {
  std::string out;
  for (const auto& s : summaries) out += field(1, s);
  return out;
}

}  // namespace tarvo::catalog::inventory_antigravity::testing
