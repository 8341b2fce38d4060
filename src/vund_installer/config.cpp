#include "vund_installer/config.h"

#include "support/test_hooks.h"

namespace tarvo::vund_installer {

InstallerConfig product_config() {
  InstallerConfig config;
  config.release_url = "https://api.github.com/repos/olvane/vund/releases/latest";
  config.download_base = "https://github.com/olvane/vund/releases/download";
  // The release host's web domain and its two asset-download domains; the
  // API host is deliberately not among them.
  config.allowed_hosts = {"github.com", "objects.githubusercontent.com", "release-assets.githubusercontent.com"};
  // Test builds only: the real-window tests send every host to a local HTTPS
  // server with their own certificate.
  auto connect_to = test_hooks::value(test_hooks::Hook::release_route);
  auto ca_file = test_hooks::value(test_hooks::Hook::release_ca);
  if (connect_to && ca_file) config.route = http::TestRoute{std::move(*connect_to), std::move(*ca_file)};
  return config;
}

}  // namespace tarvo::vund_installer
