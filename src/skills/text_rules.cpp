/*
 * Byte-level text and integer helpers that hold no state, ignore the locale and never fail on odd
 * input.
 */
#include "skills/text_rules.h"

#include <algorithm>
#include <limits>

#include "support/text.h"

namespace tarvo::skills {

std::string path_text(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string big_endian_u64(uint64_t n) {
  std::string out(8, '\0');
  // Fills from the last byte backwards, so 300 (0x012C) ends in 0x01 0x2C after six zero bytes.
  for (int i = 7; i >= 0; --i, n >>= 8) out[static_cast<size_t>(i)] = static_cast<char>(n & 0xFF);
  return out;
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  // Compares before adding, since a wrapped sum could not exceed the maximum.
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace tarvo::skills
