// The search path for command-line tools and the lookup of an executable
// over it. Computed afresh on every call (nothing is cached), so a tool
// installed while the application runs is found at once.
//
//   for (const auto& dir : cli_dirs()) ...        // e.g. a child's PATH
//   if (auto node = cli_path("node")) run(*node);
//
// cli_dirs, in order, with no existence check and no de-duplication:
//   1. every entry of PATH split at ':' (an empty entry is the empty path,
//      i.e. the current directory); nothing when PATH is unset;
//   2. with HOME set: HOME/.local/bin, HOME/.bun/bin, HOME/.npm-global/bin;
//   3. with HOME set: <entry>/bin for each entry of HOME/.local/lib whose
//      name begins with "node-v", in directory order;
//   4. /opt/homebrew/bin, /usr/local/bin.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvo::direct_tools {

std::vector<std::filesystem::path> cli_dirs();

// True when `path`, following links, is a regular file with at least one
// execute permission bit; any error counts as false.
bool is_executable(const std::filesystem::path& path);

// An absolute path: itself when executable. A bare name: the first folder
// of cli_dirs holding an executable of that name, joined (not resolved).
// A relative name with a folder part, an empty name or one longer than any
// path: none.
std::optional<std::filesystem::path> cli_path(std::string_view name);

}  // namespace tarvo::direct_tools
