#include "registry/app.h"

#include <cstdlib>

#include "support/dirs.h"
#include "support/fs.h"

namespace tarvo {

AppPaths resolve_app_paths() {
  AppPaths paths;
  if (auto data = dirs::app_data_dir()) {
    paths.app_data = *data;
  } else {
    paths.app_data_error = data.error();
  }
  if (auto local = dirs::app_local_data_dir()) paths.app_local_data = *local;
  if (auto cache = dirs::app_cache_dir()) paths.app_cache = *cache;
  if (auto config = dirs::app_config_dir()) paths.app_config = *config;
  paths.temp = fs::system_temp_dir();
  if (const char* overridden = std::getenv("VUND_STUDIO_DATA_DIR"); overridden && *overridden) {
    paths.data_dir = overridden;
  } else {
    paths.data_dir = paths.app_data;
  }
  return paths;
}

Result<std::filesystem::path> AppPaths::data() const {
  if (!data_dir.empty()) return data_dir;
  if (!app_data_error.empty()) return fail(app_data_error);
  return fail("unknown path");
}

}  // namespace tarvo
