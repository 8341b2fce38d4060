#include "terminal/take_utf8.h"

#include <cstdint>
#include <optional>

#include "support/text.h"

namespace tarvo::terminal {

namespace {

struct Lead {
  size_t length;
  uint8_t second_min;
  uint8_t second_max;
};

// The well-formed ranges of a sequence's first two bytes.
std::optional<Lead> lead_of(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return Lead{2, 0x80, 0xBF};
  if (b == 0xE0) return Lead{3, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return Lead{3, 0x80, 0xBF};
  if (b == 0xED) return Lead{3, 0x80, 0x9F};
  if (b == 0xF0) return Lead{4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return Lead{4, 0x80, 0xBF};
  if (b == 0xF4) return Lead{4, 0x80, 0x8F};
  return std::nullopt;
}

// Where an incomplete sequence that ends the buffer begins; nullopt when
// none does. An invalid sequence before it is stepped over a byte at a
// time: a lead byte never continues another sequence, so the cut falls
// where the decoder starts a character anyway.
std::optional<size_t> incomplete_tail(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    const auto lead = b < 0x80 ? std::nullopt : lead_of(b);
    if (!lead) {
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < lead->length; ++k) {
      if (i + k >= bytes.size()) return i;
      const auto c = static_cast<uint8_t>(bytes[i + k]);
      const uint8_t lo = k == 1 ? lead->second_min : 0x80;
      const uint8_t hi = k == 1 ? lead->second_max : 0xBF;
      if (c < lo || c > hi) break;
    }
    i += k == lead->length ? k : 1;
  }
  return std::nullopt;
}

}  // namespace

std::string take_utf8(std::string& pending) {
  const size_t taken = incomplete_tail(pending).value_or(pending.size());
  std::string text = text::lossy_utf8(std::string_view(pending).substr(0, taken));
  pending.erase(0, taken);
  return text;
}

}  // namespace tarvo::terminal
