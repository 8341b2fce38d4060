// What the application's updater is built with: one value, fixed at build
// time for the product and made up by the tests.
//
// The Linux product has no platform key, so every updater operation ends at
// the no-installer answer and nothing reaches the network. Tests build the
// updater as "macos-arm64" or "windows-x64" with the official host routed to
// a local HTTPS server and an opener that records what it was given.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "support/http.h"
#include "support/result.h"

namespace tarvo::app_updater {

// The running application's version: the "current" side of every version
// comparison of the updater.
inline constexpr std::string_view kAppVersion = "0.9.43";

// Opens one file with the desktop's default application for its type.
using Opener = std::function<Status(const std::string& path)>;

struct UpdaterConfig {
  std::optional<std::string> platform_key;  // "macos-arm64", "windows-x64", or none
  std::string official_host;                // the update server's host name
  std::optional<http::TestRoute> route;     // tests only: where connections go
  Opener opener;
};

// The build's own configuration.
UpdaterConfig product_config();

// "Não há instalador oficial para <os>/<arch>." for the build target.
std::string no_installer_text();

}  // namespace tarvo::app_updater
