#include "shell/policy/launch.h"

namespace tarvo::shell::policy {

namespace {

// "1", "true", "yes" and "on" count as set; "0", "false", "no", "off" as
// cleared; anything else (or nothing) leaves the default.
std::optional<bool> switch_value(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  for (auto on : {"1", "true", "yes", "on"}) {
    if (*text == on) return true;
  }
  for (auto off : {"0", "false", "no", "off"}) {
    if (*text == off) return false;
  }
  return std::nullopt;
}

}  // namespace

Result<Launch> read_launch(std::span<const std::string> args, const EnvLookup& env, bool developer_build) {
  Launch launch;
  launch.automation = switch_value(env("TARVO_AUTOMATION")).value_or(false);
  launch.developer_extras = switch_value(env("TARVO_DEVTOOLS")).value_or(developer_build);
  for (const auto& arg : args) {
    if (arg == "--automation") {
      launch.automation = true;
    } else {
      return fail("argumento desconhecido: " + arg + "\nuso: tarvo [--automation]");
    }
  }
  return launch;
}

}  // namespace tarvo::shell::policy
