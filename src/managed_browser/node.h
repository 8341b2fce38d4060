// Finding a Node.js of version 22 or later for the browser host and its MCP
// server: every folder of the tool search path in order, its `node` asked to
// print its own path only when it is new enough. Nothing is cached, so a
// Node.js installed while the application runs is found at the next call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tarvo::managed_browser {

// Asked with `node -p`: the executable's own path when its major version is
// 22 or more, else an empty line.
inline constexpr std::string_view kNodeExpression =
    "Number(process.versions.node.split('.')[0]) >= 22 ? process.execPath : ''";

inline constexpr std::string_view kNodeMissing =
    "O browser gerenciado precisa do Node.js 22 ou superior. Instale em https://nodejs.org/en/download e reabra o "
    "Tarvo.";

// The folders joined with ':' as a PATH value; a folder holding ':' cannot
// be written into one and is refused by name.
Result<std::string> search_path(const std::vector<std::filesystem::path>& folders);

// The first folder whose `node` (a regular file, through links too) runs
// with `path_value` as its PATH, succeeds and prints a non-blank text of no
// more than 64 KiB: that text, trimmed. Nothing when no folder has one.
std::optional<std::string> find_node(const std::vector<std::filesystem::path>& folders, const std::string& path_value);

}  // namespace tarvo::managed_browser
