// Where the agent installer looks for the official Vund build: the release
// host's endpoints and the hosts a redirect may reach, fixed at build time.
// Tests route every host to a local HTTPS server instead; nothing in the
// environment changes these values in the product (the test builds' window
// reads a route from the environment, see config.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/http.h"

namespace tarvo::vund_installer {

struct InstallerConfig {
  std::string release_url;                 // the latest release, as JSON
  std::string download_base;               // + "/" + tag + "/" + asset name
  std::vector<std::string> allowed_hosts;  // the only hosts a redirect may reach
  std::optional<http::TestRoute> route;    // tests only
};

InstallerConfig product_config();

}  // namespace tarvo::vund_installer
