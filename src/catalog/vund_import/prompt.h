// Titles from the agent's first user prompt.
//
//   if (auto text = first_prompt_text(raw_line))
//     if (auto title = prompt_title(*text)) use(*title);
//
// Pure functions of their input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::catalog::vund_import {

inline constexpr size_t kPromptTitleMax = 72;

// The text of a "message" line: `message.content` when it is a string, or
// the `text` of its first element of `type` "text" when it is an array.
std::optional<std::string> first_prompt_text(std::string_view line);

// The first line of a prompt that is not blank and not a folder note
// ("cwd:", "pasta:", "projeto:" or "project:" followed by a path), without a
// leading "Brief:", white space runs folded, cut to 72 characters ("…" in
// place of the cut).
std::optional<std::string> prompt_title(std::string_view text);

}  // namespace tarvo::catalog::vund_import
