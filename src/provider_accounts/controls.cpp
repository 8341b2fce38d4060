/*
 * Filters control characters out of UTF-8 text in one pass over its bytes, copying the rest
 * unchanged.
 */
#include "provider_accounts/controls.h"

namespace tarvo::provider_accounts {

std::string without_controls(std::string_view utf8, bool keep_tab) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Unsigned, since where char is signed the byte 0xC2 would be negative and pass for one below
    // 0x20.
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 && c != '\n' && !(keep_tab && c == '\t')) continue;
    if (c == 0x7F) continue;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace tarvo::provider_accounts
