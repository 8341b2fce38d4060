// A walk over protocol-buffer wire bytes that keeps only the
// length-delimited fields, as views into the given bytes (nothing copied).
//
//   auto list = fields(bytes);                 // nullopt: malformed message
//   for (const auto& f : *list) if (f.number == 1) ... f.bytes ...
//
// Varint (0), 64-bit (1) and 32-bit (5) values are skipped; groups (3, 4)
// and the unused wire types (6, 7) make the message malformed, as do a key
// with field number 0 and any value that runs past the end. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvo::catalog::inventory_antigravity {

struct WireField {
  uint64_t number;
  std::string_view bytes;
};

// The varint at `pos` (advanced past it): little-endian base 128, at most
// ten bytes, the tenth only 0 or 1. Nothing when the bytes end first.
std::optional<uint64_t> varint(std::string_view bytes, size_t& pos);

// The length-delimited fields of one message, in order.
std::optional<std::vector<WireField>> fields(std::string_view message);

// The bytes of the first field numbered `number`, if any.
std::optional<std::string_view> first_field(const std::vector<WireField>& list, uint64_t number);

}  // namespace tarvo::catalog::inventory_antigravity
