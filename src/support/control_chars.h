// Whether a text holds a control character: U+0000 to U+001F and U+007F to
// U+009F. Names, labels and paths that outside input gives are refused with
// one, as they would show as something else than they are.
//
//   text::has_control("ok")      -> false
//   text::has_control("a\u0085") -> true
//
// The text is taken as UTF-8, so 0xC2 is the lead byte of a two-byte
// character.
#pragma once

#include <string_view>

namespace tarvo::text {

bool has_control(std::string_view utf8);

}  // namespace tarvo::text
