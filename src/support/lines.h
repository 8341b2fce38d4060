// Splitting a text already in memory into lines: at each line feed, with one
// carriage return before it dropped. Empty lines inside count, and a text
// that ends with a line feed ends with an empty line ("a\n" -> {"a", ""});
// the empty text is one empty line.
#pragma once

#include <string_view>
#include <vector>

namespace tarvo::text {

std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tarvo::text
