#include "optional_integrations/agent_folder.h"

#include <string>
#include <string_view>

#include "support/env.h"
#include "support/text.h"

namespace tarvo::optional_integrations {

namespace {

// VUND_PROFILE when set as valid text, else ZEVO_PROFILE, trimmed. An
// empty VUND_PROFILE is read as set: it names the default profile and
// ZEVO_PROFILE is then not consulted.
std::string profile_name() {
  for (const char* name : {"VUND_PROFILE", "ZEVO_PROFILE"}) {
    auto value = env::value_even_empty(name);
    if (value && text::is_valid_utf8(*value)) return text::trim(*value);
  }
  return "";
}

bool is_default_profile(std::string_view name) {
  if (name.empty()) return true;
  if (name.size() != 7) return false;
  for (size_t i = 0; i < 7; ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != "default"[i]) return false;
  }
  return true;
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool valid_profile_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || !ascii_alnum(name.front())) return false;
  for (char c : name) {
    if (!ascii_alnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

// Folder variables follow the program's rule: set but empty is unset, so
// an empty one never turns the agent folder into one relative to wherever
// the application was started.
std::optional<stdfs::path> home() {
  if (auto profile = env::path("USERPROFILE")) return profile;
  return env::path("HOME");
}

}  // namespace

std::optional<stdfs::path> rtk_extension_path() {
  if (!is_default_profile(profile_name())) return std::nullopt;
  // Any ZEVO_CONFIG_DIR, even an empty one, moves the agent off the
  // default configuration folder that RTK's own set-up writes into.
  if (env::value_even_empty("ZEVO_CONFIG_DIR")) return std::nullopt;
  std::optional<stdfs::path> agent = env::path("ZEVO_CODING_AGENT_DIR");
  if (!agent) {
    const auto base = home();
    if (!base) return std::nullopt;
    agent = *base / ".vund" / "agent";
  }
  return *agent / "extensions" / "rtk.ts";
}

std::optional<stdfs::path> vund_agent_dir() {
  const auto base = home();
  if (!base) return std::nullopt;
  const std::string name = profile_name();
  const stdfs::path root = env::path("ZEVO_CONFIG_DIR").value_or(*base / ".vund");
  if (is_default_profile(name)) {
    if (auto dir = env::path("ZEVO_CODING_AGENT_DIR")) return dir;
    return root / "agent";
  }
  if (!valid_profile_name(name)) return std::nullopt;
  return root / "profiles" / name / "agent";
}

}  // namespace tarvo::optional_integrations
