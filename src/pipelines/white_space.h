// White space in a program's texts, as both checks of a program read it.
//
// The agent's check is JavaScript: its trim and its `\s` take U+FEFF, and
// the application's check trims Unicode's White_Space, which takes U+0085.
// A program text is trimmed, and its placeholders are found, with both
// (a name of byte order marks shows nothing); a validator line is read with
// JavaScript's alone, as the agent splits it.
//
//   std::string name = trim_space(raw);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::pipelines {

enum class Spaces { kProgram, kScript };

// The length of the white space character that starts at `at`, or 0.
size_t space_at(std::string_view utf8, size_t at, Spaces spaces = Spaces::kProgram);

// The first position from `at` on that holds no white space.
size_t skip_space(std::string_view utf8, size_t at, Spaces spaces = Spaces::kProgram);

std::string trim_space(std::string_view utf8, Spaces spaces = Spaces::kProgram);

}  // namespace tarvo::pipelines
