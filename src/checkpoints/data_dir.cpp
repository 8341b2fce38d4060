/*
 * Picks the data directory: a non-empty environment override wins, then the resolver's error, then
 * its path.
 */
#include "checkpoints/data_dir.h"

#include <cstdlib>

namespace tarvo::checkpoints {

Result<std::filesystem::path> data_dir(const AppPaths& paths) {
  const char* overridden = std::getenv("VUND_STUDIO_DATA_DIR");
  if (overridden && *overridden) return std::filesystem::path(overridden);
  if (!paths.app_data_error.empty()) return fail(paths.app_data_error);
  // An empty path with no recorded error still fails here.
  if (paths.app_data.empty()) return fail("unknown path");
  return paths.app_data;
}

Result<std::filesystem::path> data_dir(const AppHandle& app) { return data_dir(app.paths()); }

}  // namespace tarvo::checkpoints
