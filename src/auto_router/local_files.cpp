/*
 * Gives callers one lookup of the local-data directory, so each supplies only its own wording for
 * a failure.
 */
#include "auto_router/local_files.h"

namespace tarvo::auto_router {

Result<std::filesystem::path> local_data_dir(const AppHandle& app, std::string_view error_prefix) {
  auto dir = app.paths().local_data();
  if (!dir) return fail(std::string(error_prefix) + dir.error());
  return *dir;
}

}  // namespace tarvo::auto_router
