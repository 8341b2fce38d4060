// UUID parsing and base64 against their rules: a parsed UUID is the
// lower-case hyphenated form and reads as itself; every accepted spelling
// names the same 32 hex digits. Padded and unpadded base64 decode exactly
// the texts the encoder writes (encode(decode(t)) == t), and decode what
// the encoder wrote.
#include "fuzz_support.h"
#include "support/hash.h"

namespace {

using tarvo::fuzz::shown;
namespace hash = tarvo::hash;

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The 32 digits of a spelling the parser must take, lower-cased; none for
// any other text.
std::optional<std::string> uuid_oracle(std::string_view t) {
  if (t.size() == 45 && t.substr(0, 9) == "urn:uuid:") t.remove_prefix(9);
  else if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  std::string digits;
  if (t.size() == 36) {
    for (size_t i = 0; i < 36; ++i) {
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? t[i] != '-' : !hex_digit(t[i])) return std::nullopt;
      if (!dash) digits.push_back(t[i]);
    }
  } else if (t.size() == 32) {
    for (char c : t) {
      if (!hex_digit(c)) return std::nullopt;
    }
    digits = std::string(t);
  } else {
    return std::nullopt;
  }
  for (char& c : digits) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  return digits;
}

std::string without_dashes(std::string s) {
  std::erase(s, '-');
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto uuid = hash::parse_uuid(text);
  const auto want = uuid_oracle(text);
  FUZZ_CHECK(uuid.has_value() == want.has_value(), "UUID reading of " << shown(text));
  if (uuid) {
    FUZZ_CHECK(uuid->size() == 36 && without_dashes(*uuid) == *want, "UUID " << shown(*uuid) << " of " << shown(text));
    FUZZ_CHECK(hash::parse_uuid(*uuid) == uuid, "UUID does not read as itself: " << shown(*uuid));
  }

  const std::string encoded = hash::base64_encode(text);
  auto decoded = hash::base64_decode(encoded);
  FUZZ_CHECK(decoded && *decoded == text, "padded base64 does not read back");
  std::string bare = encoded;
  std::erase(bare, '=');
  decoded = hash::base64_decode_unpadded(bare);
  FUZZ_CHECK(decoded && *decoded == text, "unpadded base64 does not read back");
  FUZZ_CHECK(!hash::base64_decode_unpadded(encoded) || encoded == bare, "unpadded decoder took padding");

  if (auto taken = hash::base64_decode(text)) {
    FUZZ_CHECK(hash::base64_encode(*taken) == text, "padded decoder took a text the encoder never writes: "
                                                        << shown(text));
  }
  if (auto taken = hash::base64_decode_unpadded(text)) {
    std::string again = hash::base64_encode(*taken);
    std::erase(again, '=');
    FUZZ_CHECK(again == text, "unpadded decoder took a text the encoder never writes: " << shown(text));
  }
  return 0;
}
