#include "vund_installer/config.h"

namespace tarvo::vund_installer {

InstallerConfig product_config() {
  InstallerConfig config;
  config.release_url = "https://api.github.com/repos/olvane/vund/releases/latest";
  config.download_base = "https://github.com/olvane/vund/releases/download";
  // The release host's web domain and its two asset-download domains; the
  // API host is deliberately not among them.
  config.allowed_hosts = {"github.com", "objects.githubusercontent.com", "release-assets.githubusercontent.com"};
  return config;
}

}  // namespace tarvo::vund_installer
