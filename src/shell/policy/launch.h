// How the window was asked to run: the test mode in which WebKit automation
// (WebKitWebDriver) may drive it, and whether the web inspector is on.
//
//   --automation or TARVO_AUTOMATION=1  allow automation (tests only)
//   TARVO_DEVTOOLS=1                    developer extras ("Inspect Element")
//   TARVO_DEVTOOLS=0                    off, also in a developer build
//
//   auto launch = read_launch(args, env, developer_build);
//   if (!launch) fatal(launch.error());
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo::shell::policy {

struct Launch {
  bool automation = false;
  bool developer_extras = false;
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// Fails with a usage text on an argument it does not know.
Result<Launch> read_launch(std::span<const std::string> args, const EnvLookup& env, bool developer_build);

}  // namespace tarvo::shell::policy
