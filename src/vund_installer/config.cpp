#include "vund_installer/config.h"

#ifdef TARVO_INSTALLER_TEST_ROUTE
#include "support/env.h"
#endif

namespace tarvo::vund_installer {

InstallerConfig product_config() {
  InstallerConfig config;
  config.release_url = "https://api.github.com/repos/olvane/vund/releases/latest";
  config.download_base = "https://github.com/olvane/vund/releases/download";
  // The release host's web domain and its two asset-download domains; the
  // API host is deliberately not among them.
  config.allowed_hosts = {"github.com", "objects.githubusercontent.com", "release-assets.githubusercontent.com"};
#ifdef TARVO_INSTALLER_TEST_ROUTE
  // Test builds only: the real-window tests send every host to a local HTTPS
  // server with their own certificate. Product builds never compile this.
  auto connect_to = env::value("TARVO_TEST_RELEASE_ROUTE");
  auto ca_file = env::value("TARVO_TEST_RELEASE_CA");
  if (connect_to && ca_file) config.route = http::TestRoute{std::move(*connect_to), std::move(*ca_file)};
#endif
  return config;
}

}  // namespace tarvo::vund_installer
