// The perfect-hash lookup of the asset table, fixed at build time.
//
// A key's text is hashed with SipHash-1-3 (128-bit result, keys 0 and the
// table's seed). With g the upper and f1 the lower 32 bits of the result's
// low half and f2 the low 32 bits of its high half, the displacement pair
// (d1, d2) is number g mod pairs, and the entry's index is
// (d2 + f1 * d1 + f2) mod 2^32, mod the entry count. The generator in
// tools/embed builds the pairs; the lookup costs one hash, one pair and one
// key comparison.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tarvo::shell::policy {

struct Sip128 {
  uint64_t low;
  uint64_t high;
};
Sip128 siphash13_128(uint64_t k0, uint64_t k1, std::string_view data);

struct PhfHash {
  uint32_t g, f1, f2;
};
inline PhfHash phf_hash(uint64_t seed, std::string_view key) {
  auto h = siphash13_128(0, seed, key);
  return {static_cast<uint32_t>(h.low >> 32), static_cast<uint32_t>(h.low), static_cast<uint32_t>(h.high)};
}

struct Displacement {
  uint32_t d1, d2;
};

inline uint32_t phf_displace(const PhfHash& h, const Displacement& d) {
  return d.d2 + h.f1 * d.d1 + h.f2;  // wraps mod 2^32
}

// The candidate index of `key`; the caller compares the entry's key.
inline size_t phf_index(uint64_t seed, std::span<const Displacement> pairs, size_t count, std::string_view key) {
  if (count == 0 || pairs.empty()) return 0;
  auto h = phf_hash(seed, key);
  return phf_displace(h, pairs[h.g % pairs.size()]) % count;
}

}  // namespace tarvo::shell::policy
