#include "optional_integrations/agent_folder.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "support/text.h"

namespace tarvo::optional_integrations {

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// VUND_PROFILE when set as valid text (empty included), else ZEVO_PROFILE,
// trimmed.
std::string profile_name() {
  for (const char* name : {"VUND_PROFILE", "ZEVO_PROFILE"}) {
    auto value = env(name);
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

std::optional<stdfs::path> home() {
  if (auto profile = env("USERPROFILE")) return stdfs::path(*profile);
  if (auto home = env("HOME")) return stdfs::path(*home);
  return std::nullopt;
}

}  // namespace

std::optional<stdfs::path> rtk_extension_path() {
  if (!is_default_profile(profile_name())) return std::nullopt;
  if (env("ZEVO_CONFIG_DIR")) return std::nullopt;
  std::optional<stdfs::path> agent;
  if (auto dir = env("ZEVO_CODING_AGENT_DIR")) {
    agent = stdfs::path(*dir);
  } else if (auto base = home()) {
    agent = *base / ".vund" / "agent";
  }
  if (!agent) return std::nullopt;
  return *agent / "extensions" / "rtk.ts";
}

std::optional<stdfs::path> vund_agent_dir() {
  const auto base = home();
  if (!base) return std::nullopt;
  const std::string name = profile_name();
  const auto config = env("ZEVO_CONFIG_DIR");
  const stdfs::path root = config ? stdfs::path(*config) : *base / ".vund";
  if (is_default_profile(name)) {
    if (auto dir = env("ZEVO_CODING_AGENT_DIR")) return stdfs::path(*dir);
    return root / "agent";
  }
  if (!valid_profile_name(name)) return std::nullopt;
  return root / "profiles" / name / "agent";
}

}  // namespace tarvo::optional_integrations
