// The router's files in the desktop's per-user local-data directory (which
// does not follow VUND_STUDIO_DATA_DIR): the key file, the rankings cache,
// the classifier script and its work folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "registry/app.h"
#include "support/result.h"

namespace tarvo::auto_router {

inline constexpr std::string_view kKeyFileName = "auto-router.dpapi";
inline constexpr std::string_view kRankingsFileName = "auto-router-benchmarks.json";

// The local-data directory, or `error_prefix` followed by the resolver's text.
Result<std::filesystem::path> local_data_dir(const AppHandle& app, std::string_view error_prefix);

}  // namespace tarvo::auto_router
