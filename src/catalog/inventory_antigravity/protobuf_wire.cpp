/*
 * Decodes one level of protocol-buffer bytes by moving a single cursor forward. `fields` reads a
 * key, then steps over the value or records a view of it, and a nested message is read by calling
 * `fields` again on such a view. The views point into the caller's bytes, which must outlive them.
 */
#include "catalog/inventory_antigravity/protobuf_wire.h"

namespace tarvo::catalog::inventory_antigravity {

namespace {

constexpr int kMaxVarintBytes = 10;

// Moves `pos` forward by `n` when that stays within the bytes.
bool skip(std::string_view bytes, size_t& pos, uint64_t n) {
  // Compares with what is left instead of adding to `pos`, because a length near 2^64 would wrap
  // the sum and pass the test.
  if (n > bytes.size() - pos) return false;
  pos += static_cast<size_t>(n);
  return true;
}

}  // namespace

std::optional<uint64_t> varint(std::string_view bytes, size_t& pos) {
  uint64_t value = 0;
  for (int i = 0; i < kMaxVarintBytes; ++i) {
    if (pos >= bytes.size()) return std::nullopt;
    const auto byte = static_cast<uint8_t>(bytes[pos++]);
    // Nine bytes carry 63 bits, so the tenth has room for bit 63 alone.
    if (i == kMaxVarintBytes - 1) {
      if (byte > 1) return std::nullopt;
      return value | (static_cast<uint64_t>(byte) << 63);
    }
    // Low groups come first: AC 02 gives 0x2C | (2 << 7) = 300.
    value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

std::optional<std::vector<WireField>> fields(std::string_view message) {
  std::vector<WireField> out;
  size_t pos = 0;
  while (pos < message.size()) {
    const auto key = varint(message, pos);
    // The low three bits are the wire type and the rest the number: key 0x4A (74) is field 9, type
    // 2.
    if (!key || *key < 8) return std::nullopt;
    switch (*key & 7) {
      case 0:
        if (!varint(message, pos)) return std::nullopt;
        break;
      case 1:
        if (!skip(message, pos, 8)) return std::nullopt;
        break;
      case 5:
        if (!skip(message, pos, 4)) return std::nullopt;
        break;
      case 2: {
        const auto length = varint(message, pos);
        if (!length) return std::nullopt;
        const size_t start = pos;
        if (!skip(message, pos, *length)) return std::nullopt;
        out.push_back({*key >> 3, message.substr(start, static_cast<size_t>(*length))});
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string_view> first_field(const std::vector<WireField>& list, uint64_t number) {
  for (const auto& f : list) {
    if (f.number == number) return f.bytes;
  }
  return std::nullopt;
}

}  // namespace tarvo::catalog::inventory_antigravity
