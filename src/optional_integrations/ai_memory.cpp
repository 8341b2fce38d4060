/*
 * Works out the state of ai-memory from the disk and from one run of the tool. ai_memory_status
 * finds the binary, asks its version, then inspects the agent's files in two steps: read_ownership
 * compares them with the hashes in the state file, and read_wiring looks at the MCP entry and the
 * extension. The second step reads flags set by the first, so their order matters. Cancelling is
 * separate and only passes a checked kind on to the marker code.
 */
#include "optional_integrations/ai_memory.h"

#include <sys/stat.h>

#include "optional_integrations/agent_folder.h"
#include "optional_integrations/cancel.h"
#include "optional_integrations/limits.h"
#include "optional_integrations/probes.h"
#include "optional_integrations/state_files.h"
#include "support/env.h"
#include "support/fs.h"

namespace tarvo::optional_integrations {

namespace {

// The local endpoint the agent must reach: scheme, loopback and port.
constexpr std::string_view kLocalEndpoint = "http://127.0.0.1:49374/";

// Folds only A to Z, so bytes outside ASCII must match exactly. It serves to compare paths that
// may differ in letter case.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

std::optional<stdfs::path> managed_place() {
  const auto local = env::path("LOCALAPPDATA");
  if (!local) return std::nullopt;
  return *local / "Programs" / "ai-memory" / "ai-memory.exe";
}

// The "ai-memory" entry of the agent's MCP file, when the file parses.
std::optional<Json> ai_memory_entry(const stdfs::path& mcp, bool follow_links) {
  std::optional<std::string> bytes;
  if (follow_links) {
    // The limit is 256 MiB (268435456 bytes). A file cut at that limit counts as unreadable, since
    // part of a JSON document cannot be relied on.
    auto read = fs::read_bounded(mcp, 256ull << 20, fs::Links::follow);
    if (read && !read->truncated) bytes = std::move(read->bytes);
  } else {
    bytes = read_regular_bytes(mcp);
  }
  if (!bytes) return std::nullopt;
  auto doc = json::parse_json(*bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto servers = doc->find("mcpServers");
  if (servers == doc->end() || !servers->is_object()) return std::nullopt;
  const auto entry = servers->find("ai-memory");
  if (entry == servers->end()) return std::nullopt;
  return *entry;
}

// Backup check: recorded present, the file's hash matches; recorded
// absent, nothing at all is there.
bool backup_check(const stdfs::path& path, bool present, const std::optional<std::string>& sha) {
  return present ? hash_matches(path, sha) : !fs::exists(path, fs::Links::refuse);
}

// An unrecorded presence fails the check, unlike a recorded false, which passes when the file is
// absent.
bool live_check(const stdfs::path& path, const std::optional<bool>& present, const std::optional<std::string>& sha) {
  if (!present) return false;
  return backup_check(path, *present, sha);
}

// Sets at most one of managed, pending and partial, since each needs a different status text in
// the state file. A readable state that satisfies none of them is a conflict: if it says "managed"
// but mcp.json was edited later, the hash differs and the conflict flag is set.
void read_ownership(const AiMemoryVundPaths& paths, AiMemoryStatus& status) {
  const bool state_exists = fs::exists(paths.state, fs::Links::refuse);
  const bool backup_exists = fs::exists(paths.mcp_backup, fs::Links::refuse) || fs::exists(paths.extension_backup, fs::Links::refuse);
  const auto state_bytes = read_regular_bytes(paths.state);
  const auto state = state_bytes ? parse_ai_memory_vund_state(*state_bytes) : std::nullopt;
  // Without a usable state, a leftover state file or backup is a conflict. With neither on disk
  // there was nothing to own, and all ownership flags stay false.
  if (!state) {
    status.vund_state_conflict = state_exists || backup_exists;
    return;
  }
  const bool backups_intact =
      backup_check(paths.mcp_backup, state->original_mcp_present, state->original_mcp_sha256) &&
      backup_check(paths.extension_backup, state->original_extension_present, state->original_extension_sha256);
  status.vund_managed_by_tarvo = state->status == "managed" && hash_matches(paths.mcp, state->managed_mcp_sha256) &&
                                 hash_matches(paths.extension, state->managed_extension_sha256);
  status.vund_setup_pending = state->status == "preparing" && backups_intact;
  // A partial set-up counts as recoverable only if both backups and both live files are still as
  // recorded; one changed file turns it into a conflict.
  status.vund_partial_recovery =
      state->status == "partial" && backups_intact &&
      live_check(paths.mcp, state->partial_mcp_present, state->partial_mcp_sha256) &&
      live_check(paths.extension, state->partial_extension_present, state->partial_extension_sha256);
  status.vund_state_conflict =
      !status.vund_managed_by_tarvo && !status.vund_setup_pending && !status.vund_partial_recovery;
}

// Must run after read_ownership, whose flags decide whether existing wiring is external. Either
// the extension or an MCP entry is enough to count as wired, while configured needs both the
// extension file and a local URL.
void read_wiring(const AiMemoryVundPaths& paths, AiMemoryStatus& status) {
  const bool owned = status.vund_managed_by_tarvo || status.vund_setup_pending || status.vund_partial_recovery;
  const bool extension_there = fs::exists(paths.extension, fs::Links::follow);
  const bool wired = extension_there || ai_memory_entry(paths.mcp, false).has_value();
  status.vund_external_config = wired && !owned;
  const auto entry = ai_memory_entry(paths.mcp, true);
  bool local_url = false;
  if (entry && entry->is_object()) {
    const auto url = entry->find("url");
    local_url = url != entry->end() && url->is_string() && url->get<std::string>().starts_with(kLocalEndpoint);
  }
  status.vund_configured = local_url && fs::is_file(paths.extension, fs::Links::follow);
}

}  // namespace

std::optional<AiMemoryVundPaths> ai_memory_vund_paths() {
  const auto agent = vund_agent_dir();
  if (!agent) return std::nullopt;
  AiMemoryVundPaths paths;
  paths.mcp = *agent / "mcp.json";
  paths.extension = *agent / "extensions" / "ai-memory-vund.ts";
  // The state file and both backups take the extension's full name plus a suffix, so even the
  // backup of mcp.json lies in the extensions folder.
  paths.state = append_path_suffix(paths.extension, ".tarvo-state.json");
  paths.mcp_backup = append_path_suffix(paths.extension, ".tarvo-mcp-original");
  paths.extension_backup = append_path_suffix(paths.extension, ".tarvo-original");
  return paths;
}

std::optional<AiMemoryVundState> parse_ai_memory_vund_state(std::string_view bytes) {
  auto doc = json::parse_json_strict(bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  AiMemoryVundState s;
  // The chain stops at the first key that cannot be read, and the half-filled state is then
  // dropped, so callers get a complete state or none.
  const bool readable = read_version(*doc, "version", s.version) && read_text(*doc, "status", s.status) &&
                        read_flag(*doc, "originalMcpPresent", s.original_mcp_present) &&
                        read_optional_text(*doc, "originalMcpSha256", s.original_mcp_sha256) &&
                        read_flag(*doc, "originalExtensionPresent", s.original_extension_present) &&
                        read_optional_text(*doc, "originalExtensionSha256", s.original_extension_sha256) &&
                        read_optional_text(*doc, "managedMcpSha256", s.managed_mcp_sha256) &&
                        read_optional_text(*doc, "managedExtensionSha256", s.managed_extension_sha256) &&
                        read_optional_flag(*doc, "partialMcpPresent", s.partial_mcp_present) &&
                        read_optional_text(*doc, "partialMcpSha256", s.partial_mcp_sha256) &&
                        read_optional_flag(*doc, "partialExtensionPresent", s.partial_extension_present) &&
                        read_optional_text(*doc, "partialExtensionSha256", s.partial_extension_sha256);
  if (!readable || s.version != 1 || !known_status(s.status)) return std::nullopt;
  return s;
}

AiMemoryStatus ai_memory_status() {
  AiMemoryStatus status;
  const auto place = managed_place();
  // The managed location wins over PATH, which is searched only when no file is there.
  status.binary_path = place && fs::is_file(*place, fs::Links::follow) ? place : find_binary_on_path("ai-memory");
  std::optional<std::string> answer;
  if (status.binary_path) answer = command_output({status.binary_path->string(), "--version"}, probe_limit(3));
  if (const auto paths = ai_memory_vund_paths()) {
    read_ownership(*paths, status);
    read_wiring(*paths, status);
  }
  // A binary that gives no answer to --version is not installed, though its path is still
  // reported.
  status.installed = status.binary_path && answer;
  status.managed = status.binary_path && place && ascii_iequal(display_path(*status.binary_path), display_path(*place));
  if (answer) status.version = first_version(*answer);
  return status;
}

Result<void> cancel_optional_integration(std::string_view request_id, std::string_view kind) {
  // The kind becomes part of the marker's file name, so only these three exact spellings go
  // further; "RTK" is refused.
  if (kind != "ai-memory" && kind != "rtk" && kind != "uv") return fail(kUnknownIntegration);
  return request_cancel(kind, request_id);
}

}  // namespace tarvo::optional_integrations
