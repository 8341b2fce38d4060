// Unicode text helpers (ICU underneath).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::text {

// Full Unicode lower-casing (e.g. "É" -> "é", "İ" -> "i̇").
std::string to_lower(std::string_view utf8);
// Trims leading and trailing White_Space characters (Unicode property).
std::string trim(std::string_view utf8);
bool is_white_space(char32_t c);
// Empty, or nothing but White_Space: what trim leaves empty.
bool is_blank(std::string_view utf8);
// Decodes as UTF-8 replacing each maximal invalid subpart with U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Why `bytes` is not UTF-8, worded like the common decoders ("invalid
// utf-8 sequence of 1 bytes from index 3", "incomplete utf-8 byte sequence
// from index 3"); nothing when it is valid. `first_index` is the index of
// bytes[0] in a longer text read a part at a time.
std::optional<std::string> utf8_error(std::string_view bytes, size_t first_index = 0);
// Number of Unicode scalar values (characters).
size_t char_count(std::string_view utf8);
// The first n characters (not bytes).
std::string take_chars(std::string_view utf8, size_t n);
// The pieces of NUL-separated output (git's -z), empty pieces left out.
std::vector<std::string> split_nul(std::string_view bytes);
// A string in double quotes with quotes, backslashes and control characters
// escaped the way a debug-printed string shows them ("a\"b\n").
std::string debug_quoted(const std::string& s);

}  // namespace tarvo::text
