/*
 * Decides whether a saved MCP entry is the one the preset would give for a folder, by rebuilding
 * the expected values and comparing. The folder and uv are resolved first because the expected
 * args, cwd and command derive from them. The entry's shape is checked next, then the fixed
 * values, and the two paths last.
 */
#include "graphify/managed_mcp.h"

#include <array>

#include "graphify/constants.h"
#include "graphify/preset.h"
#include "graphify/project.h"
#include "graphify/uv.h"
#include "support/fs.h"
#include "support/json_equal.h"

namespace tarvo::graphify {

namespace {

constexpr std::array<std::string_view, 7> kManagedKeys = {"type", "command", "args", "cwd", "env", "timeout", "enabled"};

// Refuses extra keys only; a missing key passes here and is caught by the later lookups.
bool only_managed_keys(const Json& entry) {
  for (const auto& [key, value] : entry.items()) {
    if (std::find(kManagedKeys.begin(), kManagedKeys.end(), key) == kManagedKeys.end()) return false;
  }
  return true;
}

bool member_equals(const Json& entry, const char* key, const Json& want) {
  const auto it = entry.find(key);
  return it != entry.end() && json::same_value(*it, want);
}

}  // namespace

bool is_managed_graphify_mcp_config(const std::filesystem::path& project_folder, const Json& entry) {
  auto folder = fs::canonicalize(project_folder);
  if (!folder) return false;
  const auto uv = uv_binary();
  if (!uv) return false;
  if (!entry.is_object() || !only_managed_keys(entry)) return false;
  // The one optional key: absent or true passes, while false or the text "true" does not.
  if (const auto enabled = entry.find("enabled"); enabled != entry.end() && *enabled != Json(true)) return false;
  const auto command = entry.find("command");
  const auto cwd = entry.find("cwd");
  if (command == entry.end() || !command->is_string() || cwd == entry.end() || !cwd->is_string()) return false;
  const Json env = Json{{std::string(kNoRefreshVariable), std::string(kNoRefreshValue)}};
  // The graph path inside args must be spelled as server_args spells it; only command and cwd are
  // compared as resolved paths.
  if (!member_equals(entry, "type", "stdio") || !member_equals(entry, "args", server_args(*folder)) ||
      !member_equals(entry, "timeout", Json(30000)) || !member_equals(entry, "env", env)) {
    return false;
  }
  if (comparable_path(command->get<std::string>()) != comparable_path(path_text(*uv))) return false;
  return comparable_path(cwd->get<std::string>()) == comparable_path(path_text(*folder));
}

}  // namespace tarvo::graphify
