/*
 * Names the shared state slots and resolves the application's folders, where a folder that can't
 * be resolved doesn't stop resolve_app_paths(): its path stays empty, and data(), local_data() or
 * cache() answers the stored error when asked.
 */
#include "registry/app.h"

#include <cstdlib>

#include "support/dirs.h"
#include "support/env.h"

namespace tarvo {

std::string_view state_name(StateId id) {
  switch (id) {
    case StateId::vund_process: return "vund_process";
    case StateId::app_updater: return "app_updater";
    case StateId::dropped_files: return "dropped_files";
    case StateId::usage: return "usage";
    case StateId::provider_login: return "provider_login";
    case StateId::parallel_runner: return "parallel_runner";
    case StateId::terminals: return "terminals";
    case StateId::catalog: return "catalog";
    // The slot count, not a slot; with no default label, a compiler's switch warning can point out
    // a new StateId that lacks a name.
    case StateId::count_: break;
  }
  return "?";
}

AppPaths resolve_app_paths() {
  AppPaths paths;
  if (auto data = dirs::app_data_dir()) {
    paths.app_data = *data;
  } else {
    paths.app_data_error = data.error();
  }
  if (auto local = dirs::app_local_data_dir()) {
    paths.app_local_data = *local;
  } else {
    paths.app_local_data_error = local.error();
  }
  if (auto cache = dirs::app_cache_dir()) {
    paths.app_cache = *cache;
  } else {
    paths.app_cache_error = cache.error();
  }
  // Has no error field, so an empty app_config is the only sign of failure.
  if (auto config = dirs::app_config_dir()) paths.app_config = *config;
  if (auto overridden = env::path("VUND_STUDIO_DATA_DIR")) {
    paths.data_dir = std::move(*overridden);
  } else {
    // May copy an empty path; data() then answers app_data_error.
    paths.data_dir = paths.app_data;
  }
  return paths;
}

Result<std::filesystem::path> AppPaths::data() const {
  // Checked before the error, so an override still works when app_data failed to resolve.
  if (!data_dir.empty()) return data_dir;
  if (!app_data_error.empty()) return fail(app_data_error);
  return fail("unknown path");
}

namespace {
Result<std::filesystem::path> resolved(const std::filesystem::path& path, const std::string& error) {
  if (!path.empty()) return path;
  return fail(error.empty() ? std::string("unknown path") : error);
}
}  // namespace

Result<std::filesystem::path> AppPaths::local_data() const { return resolved(app_local_data, app_local_data_error); }
Result<std::filesystem::path> AppPaths::cache() const { return resolved(app_cache, app_cache_error); }

}  // namespace tarvo
