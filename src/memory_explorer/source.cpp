/*
 * Finds the agent's local memory by asking the agent two things in order: which backend is active,
 * then where its profile folder is. The backend answer is reduced to a short plain name, and any
 * name but the local one stops the search before the profile is asked for. The profile folder is
 * then checked on disk and made canonical, and the database and memories paths are derived from
 * it.
 */
#include "memory_explorer/source.h"

#include <sys/stat.h>

#include "memory_explorer/fail_text.h"
#include "memory_explorer/paths/paths.h"
#include "support/fs.h"
#include "support/json.h"
#include "support/text.h"
#include "vund/agent_config.h"
#include "vund/agent_dirs.h"
#include "vund/config.h"

namespace tarvo::memory_explorer {

namespace {

constexpr size_t kMaxBackendName = 64;

// The last line as a line reader sees it: a final line feed ends the last
// line rather than starting an empty one; one carriage return is dropped.
std::optional<std::string_view> last_line(std::string_view output) {
  if (output.empty()) return std::nullopt;
  // For "note\nlocal\r\n" this leaves "note\nlocal\r", whose last line is "local" once the
  // carriage return goes. Output of a single line feed gives an empty line, not none.
  if (output.back() == '\n') output.remove_suffix(1);
  const size_t start = output.rfind('\n');
  std::string_view line = start == std::string_view::npos ? output : output.substr(start + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Upper case and blanks are refused. A name that passes may be quoted in a message to the user, so
// its length and characters are kept narrow.
bool valid_backend_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxBackendName) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<std::string> query_vund_value(const std::optional<std::string>& binary, const std::vector<std::string>& args) {
  auto output = vund::run_config(binary, args);
  if (!output) return err(texts::kConfigQueryFailed);
  return std::move(*output);
}

Result<std::string> parse_memory_backend(std::string_view output) {
  std::string candidate;
  auto parsed = json::parse_json(output);
  // An object whose "value" is not a string falls through to the last line, so {"value":3} is then
  // refused for its braces. A string value is not trimmed, and an empty one counts as invalid
  // rather than missing.
  if (parsed && parsed->is_object() && parsed->contains("value") && (*parsed)["value"].is_string()) {
    candidate = (*parsed)["value"].get<std::string>();
  } else {
    const auto line = last_line(output);
    if (!line) return err(texts::kNoBackend);
    candidate = text::trim(*line);
    if (candidate.empty()) return err(texts::kNoBackend);
  }
  if (!valid_backend_name(candidate)) return err(texts::kInvalidBackend);
  return candidate;
}

Result<VundMemorySource> active_source(const std::optional<std::string>& binary) {
  const auto backend =
      TRY(parse_memory_backend(TRY(query_vund_value(binary, {"config", "get", "memory.backend", "--json"}))));
  if (backend != kLocalBackend) return fail(std::string(texts::kNotLocalBackend) + backend + ".");
  auto profile = vund::agent_config_folder(binary, vund::Quotes::single_and_double);
  if (!profile) return err(texts::kConfigQueryFailed);
  return source_for_profile(*profile);
}

Result<VundMemorySource> source_for_profile(std::string_view profile_text) {
  const stdfs::path reported{std::string(profile_text)};
  if (!reported.is_absolute()) return err(texts::kInvalidProfile);
  struct stat info {};
  // The entry is examined as reported, before it is resolved, because resolving would hide that
  // the profile folder is itself a link. Such a link is answered as not a directory.
  if (lstat_exact(reported, info) != 0) return err(texts::kProfileNotAccessible);
  if (!S_ISDIR(info.st_mode)) return err(texts::kProfileNotDirectory);
  auto canonical = fs::canonicalize(reported);
  if (!canonical) return err(texts::kProfileNotAccessible);
  // Checked again on the canonical path: the entry may have changed since.
  if (!fs::is_dir(*canonical, fs::Links::follow)) return err(texts::kProfileNotAccessible);

  VundMemorySource source;
  source.profile_dir = *canonical;
  // The database is placed as data and the memories as state, so their roots can differ. Each path
  // must stay paired with its own root for the later directory checks.
  auto database = vund::vund_agent_subdir(source.profile_dir, "agent.db", vund::AgentEntryKind::data);
  auto memories = vund::vund_agent_subdir(source.profile_dir, "memories", vund::AgentEntryKind::state);
  source.database_path = std::move(database.path);
  source.database_root = std::move(database.root);
  source.memories_dir = std::move(memories.path);
  source.memories_root = std::move(memories.root);
  return source;
}

}  // namespace tarvo::memory_explorer
