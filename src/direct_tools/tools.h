// Other coding command-line tools: the fixed tool table, whether each is
// installed, and opening one in an outside terminal emulator.
//
// Nothing is kept between calls: the environment and the file system are
// read afresh every time.
//
//   auto rows = list_direct_tools(std::nullopt);  // five DirectTool rows
//   TRYV(open_direct_tool("codex", "/home/u/proj", std::nullopt));
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/record.h"
#include "support/result.h"

namespace tarvo::direct_tools {

struct ToolEntry {
  std::string_view id;
  std::string_view name;
};

inline constexpr std::array<ToolEntry, 5> kTools = {{
    {"vund", "Vund"},
    {"codex", "Codex CLI"},
    {"claude", "Claude Code CLI"},
    {"gemini", "Gemini CLI"},
    {"grok", "Grok CLI"},
}};

// Tried in this order.
inline constexpr std::array<std::string_view, 4> kTerminalEmulators = {"x-terminal-emulator", "gnome-terminal",
                                                                       "konsole", "xterm"};

// The executable of a tool: for "vund" the trimmed `binary` when not blank,
// else VUND_BINARY when set and not blank (untrimmed), else "vund"; for the
// other ids the id itself. Looked up with cli_path; none for an unknown id.
std::optional<std::filesystem::path> tool_path(std::string_view id, const std::optional<std::string>& binary);

struct DirectTool {
  std::string id;
  std::string name;
  std::string kind;  // "cli"
  bool available = false;
};
inline constexpr auto kDirectTool =
    record<DirectTool>("DirectTool", field("id", &DirectTool::id), field("name", &DirectTool::name),
                       field("kind", &DirectTool::kind), field("available", &DirectTool::available));

// One DirectTool per table row, in table order.
std::vector<DirectTool> list_direct_tools(const std::optional<std::string>& binary);

// Starts the first terminal emulator found with the tool inside it, in the
// canonical `cwd` (or the application's folder), and returns at once; the
// terminal is reaped by a thread of its own once it ends.
Status open_direct_tool(const std::string& id, const std::optional<std::string>& cwd,
                        const std::optional<std::string>& binary);

}  // namespace tarvo::direct_tools
