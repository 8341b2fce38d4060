// Two path helpers shared with the skills manager and the pipeline programs:
// the agent's user configuration folder, as the agent itself reports it, and
// the expansion of a path the user typed ("~/x", "%APPDATA%/x").
//
//   auto folder = TRY(mcp::user_agent_dir(binary));   // runs `vund config path`
//   auto source = mcp::expand_local_path(typed);      // never fails
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo::mcp {

inline constexpr std::string_view kNoUserFolder = "o Vund não informou a pasta de configuração do usuário";

// Asks the agent (`binary`, or the runtime's own search) for its user
// configuration folder with "config path": the output trimmed, then every
// double quote at either end stripped. Whether the folder exists is not
// checked. Fails with the agent run's own text, or kNoUserFolder.
Result<std::filesystem::path> user_agent_dir(const std::optional<std::string>& binary);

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

}  // namespace tarvo::mcp
