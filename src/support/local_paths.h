// Expanding a path the user typed ("~/x", "%APPDATA%/x"), for the MCP
// imports, the skill imports and the pipeline programs alike.
//
//   const stdfs::path source = expand_local_path(typed);  // never fails, never checked
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tarvo {

// A variable whose value leads back to itself must not expand for ever
// (this runs under a lock): after this many replacements, or once the text
// is longer than kMaxExpandedBytes, the text is answered as it stands.
inline constexpr int kMaxPercentReplacements = 32;
inline constexpr size_t kMaxExpandedBytes = 32 * 1024;

// Trims the text, expands a leading "~" ("~", "~/…", "~\…") from
// USERPROFILE or else HOME, then replaces "%NAME%" references from the
// environment, rescanning from the start after each one and stopping at the
// first reference that cannot be expanded. Never checks the path.
std::filesystem::path expand_local_path(std::string_view typed);

}  // namespace tarvo
