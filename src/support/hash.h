// Digests, base64 and UUIDs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo::hash {

std::array<uint8_t, 32> sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);  // lowercase hex

// Incremental SHA-256 for large inputs.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  std::string hex();

 private:
  void* ctx_;
};

std::string to_hex(std::string_view bytes);

// Standard alphabet with padding.
std::string base64_encode(std::string_view bytes);
// Strict: standard alphabet, padding required, no whitespace. The error
// text names the first bad byte offset.
Result<std::string> base64_decode(std::string_view text);
// Strict, for texts written without padding: any "=" is refused, as are a
// length that leaves one symbol over and non-zero trailing bits.
Result<std::string> base64_decode_unpadded(std::string_view text);

// Random version 4 UUID, lowercase hyphenated.
std::string uuid_v4();
// Parses hyphenated (any case), simple, braced or URN ("urn:uuid:"
// followed by the hyphenated form) forms; lowercase hyphenated.
std::optional<std::string> parse_uuid(std::string_view text);

// Whether a text given by a caller is the secret (a token): the time taken
// depends on the lengths alone, never on how much of a guess matches.
bool same_secret(std::string_view given, std::string_view secret);

}  // namespace tarvo::hash
