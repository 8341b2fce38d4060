// Finding the user's uv and asking it for its version.
//
//   if (auto uv = graphify::uv_binary()) version = graphify::command_version_path(*uv);
//
// Only a file named "uv.exe" counts: on PATH, then in the USERPROFILE and
// LOCALAPPDATA install places; with PATH unset nothing is looked for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo::graphify {

std::optional<std::filesystem::path> uv_binary();

// The trimmed standard output of `executable --version` (standard error
// discarded) after a successful exit within 2 seconds; nothing otherwise.
std::optional<std::string> command_version_path(const std::filesystem::path& executable);

}  // namespace tarvo::graphify
