/*
 * Recognises white space straight from UTF-8 bytes, without decoding: one function measures the
 * character at a position, and skipping and trimming repeat it from either end of the text.
 */
#include "pipelines/white_space.h"

namespace tarvo::pipelines {

size_t space_at(std::string_view utf8, size_t at, Spaces spaces) {
  const auto byte = [&](size_t k) { return at + k < utf8.size() ? static_cast<unsigned char>(utf8[at + k]) : 0u; };
  const unsigned b0 = byte(0), b1 = byte(1), b2 = byte(2);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  // U+0085 depends on the caller: the bytes C2 85 give 2 under kProgram and 0 under kScript, while
  // U+00A0 gives 2 under both.
  if (b0 == 0xC2) return b1 == 0xA0 || (b1 == 0x85 && spaces == Spaces::kProgram) ? 2 : 0;  // U+00A0, U+0085
  bool space = false;
  if (b0 == 0xE1) space = b1 == 0x9A && b2 == 0x80;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80) space = b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF;  // U+2000-200A, ...
  if (b0 == 0xE2 && b1 == 0x81) space = b2 == 0x9F;  // U+205F
  if (b0 == 0xE3) space = b1 == 0x80 && b2 == 0x80;  // U+3000
  if (b0 == 0xEF) space = b1 == 0xBB && b2 == 0xBF;  // U+FEFF
  return space ? 3 : 0;
}

size_t skip_space(std::string_view utf8, size_t at, Spaces spaces) {
  while (const size_t n = space_at(utf8, at, spaces)) at += n;
  return at;
}

std::string trim_space(std::string_view utf8, Spaces spaces) {
  const size_t start = skip_space(utf8, 0, spaces);
  size_t end = utf8.size();
  while (end > start) {
    size_t last = 0;
    // UTF-8 is measured forwards, so the last character is found by trying starts 1, 2, then 3
    // bytes back. With 61 C2 A0, k = 1 sees A0 and fails, then k = 2 measures 2 and cuts both.
    for (size_t k = 1; k <= 3 && k <= end - start && last == 0; ++k) {
      if (space_at(utf8.substr(0, end), end - k, spaces) == k) last = k;
    }
    if (last == 0) break;
    end -= last;
  }
  return std::string(utf8.substr(start, end - start));
}

}  // namespace tarvo::pipelines
