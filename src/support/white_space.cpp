/*
 * Walks UTF-8 text one character at a time in a shared ICU loop, from which the splitter cuts
 * pieces and the tester looks for a space.
 */
#include "support/white_space.h"

#include <unicode/utf8.h>

#include "support/text.h"

namespace tarvo::text {

namespace {

// Calls visit(start, length, is_space) for each character (an invalid byte
// is a character of its own that is not white space).
template <class F>
void for_each_char(std::string_view s, F visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t length = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past the character and sets c negative for ill-formed bytes, hence the sign
    // test before the cast.
    U8_NEXT(bytes, i, length, c);
    visit(static_cast<size_t>(start), static_cast<size_t>(i - start),
          c >= 0 && is_white_space(static_cast<char32_t>(c)));
  }
}

}  // namespace

// The pieces are views into `utf8`, so its bytes must outlive them.
std::vector<std::string_view> split_white_space(std::string_view utf8) {
  std::vector<std::string_view> pieces;
  size_t piece_start = 0;
  size_t piece_end = 0;
  bool in_piece = false;
  for_each_char(utf8, [&](size_t start, size_t len, bool space) {
    if (space) {
      if (in_piece) pieces.push_back(utf8.substr(piece_start, piece_end - piece_start));
      in_piece = false;
      return;
    }
    if (!in_piece) piece_start = start;
    in_piece = true;
    piece_end = start + len;
  });
  // In "a b" no space follows "b", so the loop has pushed only "a".
  if (in_piece) pieces.push_back(utf8.substr(piece_start, piece_end - piece_start));
  return pieces;
}

bool has_white_space(std::string_view utf8) {
  bool found = false;
  for_each_char(utf8, [&](size_t, size_t, bool space) { found = found || space; });
  return found;
}

}  // namespace tarvo::text
