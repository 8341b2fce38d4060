// Splitting and testing text at Unicode white space (the White_Space
// property: space, tab, line feed, no-break space, ideographic space, ...).
//
//   split_white_space(" feature/x\u00a0[gone] ")  -> {"feature/x", "[gone]"}
//   has_white_space("my branch")                   -> true
//
// Bytes that are not UTF-8 count as ordinary characters.
#pragma once

#include <string_view>
#include <vector>

namespace tarvo::text {

// The non-empty pieces between white-space characters, in order.
std::vector<std::string_view> split_white_space(std::string_view utf8);

bool has_white_space(std::string_view utf8);

}  // namespace tarvo::text
