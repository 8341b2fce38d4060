// Finding a usable Node.js for the carried engines (the code map, the
// diagram tool): the first regular file named `node` on PATH, asked for its
// version.
//
//   if (auto node = diagram::node_binary())
//     if (auto version = diagram::node_version(*node)) ...   // "v20.11.1"
//
// Both block (the version probe runs the executable for up to 2 seconds).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::diagram {

// The oldest Node.js major version the engines run on.
inline constexpr unsigned kNodeMinMajor = 18;

// The first PATH folder whose entry `node` is a regular file, looked at
// without following links: a link named node does not count.
std::optional<std::filesystem::path> node_binary();

// `node --version` answered successfully within the probe's limit, in no
// more than 64 KiB, with a major version of at least kNodeMinMajor: the
// trimmed output, else nothing.
// An accepted answer is reused while the file stays the same (ProbeCache).
std::optional<std::string> node_version(const std::filesystem::path& node);

// The version check on the bytes `--version` printed: trimmed, leading "v"s
// skipped, the text before the first "." read as an unsigned decimal (one
// "+" allowed). The trimmed text (its "v" kept) when the major is new enough.
std::optional<std::string> accepted_node_version(std::string_view printed);

// How long the version probe may take: 2 seconds, or what a test build's
// hook says (under a minute).
std::chrono::milliseconds node_probe_limit();

}  // namespace tarvo::diagram
