#include "support/store_key.h"

#include "support/hash.h"
#include "support/text.h"

namespace tarvo {

namespace {

// Drops trailing separators, except after a drive colon ("C:\") and when the
// text is nothing but separators ("/").
std::string_view cut_trailing_separators(std::string_view text) {
  const size_t last = text.find_last_not_of("/\\");
  if (last == std::string_view::npos || text[last] == ':') return text;
  return text.substr(0, last + 1);
}

}  // namespace

std::string store_key(std::string_view path_bytes) {
  const std::string decoded = text::lossy_utf8(path_bytes);
  const std::string lowered = text::to_lower(cut_trailing_separators(decoded));
  const auto digest = hash::sha256(lowered);
  return hash::to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), 8));
}

}  // namespace tarvo
