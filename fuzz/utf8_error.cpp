// The reason given for bytes that are not UTF-8, against an oracle built
// on ICU's decoder: none exactly for valid text; otherwise the index of the
// first bad byte (everything before it valid), the length of the maximal
// invalid subpart there (the longest start of a character, at least one
// byte), and "incomplete" exactly when that subpart runs to the end of
// the text and some continuation could still complete it.
#include "fuzz_support.h"
#include "support/text.h"

namespace {

using tarvo::fuzz::shown;

// True when `bytes` (1 to 3 of them) begin some valid character of more
// bytes than that.
bool starts_character(std::string_view bytes) {
  for (size_t len = bytes.size() + 1; len <= 4; ++len) {
    for (int next = 0x80; next <= 0xBF; ++next) {
      std::string candidate(bytes);
      candidate.push_back(static_cast<char>(next));
      candidate.resize(len, '\x80');
      if (tarvo::fuzz::icu_lossy_utf8(candidate) == candidate && tarvo::text::char_count(candidate) == 1) return true;
    }
  }
  return false;
}

// The one character that `bytes` begin with, when they do.
size_t valid_character_at(std::string_view bytes) {
  for (size_t len = 1; len <= 4 && len <= bytes.size(); ++len) {
    const std::string_view c = bytes.substr(0, len);
    if (tarvo::fuzz::icu_lossy_utf8(c) == c) return len;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto why = tarvo::text::utf8_error(bytes);
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t len = valid_character_at(bytes.substr(i));
    if (len == 0) break;
    i += len;
  }
  if (i == bytes.size()) {
    FUZZ_CHECK(!why, shown(bytes) << " is valid, yet " << shown(*why));
    FUZZ_CHECK(tarvo::text::is_valid_utf8(bytes), shown(bytes) << " is valid");
    return 0;
  }
  FUZZ_CHECK(why.has_value(), shown(bytes) << " passed as UTF-8");
  FUZZ_CHECK(!tarvo::text::is_valid_utf8(bytes), shown(bytes) << " passed as UTF-8");
  size_t subpart = 1;
  while (subpart < 3 && i + subpart < bytes.size() && starts_character(bytes.substr(i, subpart + 1))) ++subpart;
  const bool incomplete = i + subpart == bytes.size() && starts_character(bytes.substr(i, subpart));
  const std::string expected = incomplete ? "incomplete utf-8 byte sequence from index " + std::to_string(i)
                                          : "invalid utf-8 sequence of " + std::to_string(subpart) +
                                                " bytes from index " + std::to_string(i);
  FUZZ_CHECK(*why == expected, shown(bytes) << ": " << shown(*why) << ", expected " << shown(expected));
  return 0;
}
