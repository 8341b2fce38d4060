// The desktop's per-user folders for this application, resolved from the
// environment the way the desktop conventions say (XDG on Linux).
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace tarvo::dirs {

inline constexpr std::string_view kAppIdentifier = "com.darvel.vundstudio";

// HOME; an error when it is unset or empty.
Result<std::filesystem::path> home_dir();
// $XDG_DATA_HOME (absolute) or ~/.local/share, plus the identifier.
Result<std::filesystem::path> app_data_dir();
// Same as app_data_dir on Linux.
Result<std::filesystem::path> app_local_data_dir();
// $XDG_CACHE_HOME or ~/.cache, plus the identifier.
Result<std::filesystem::path> app_cache_dir();
// $XDG_CONFIG_HOME or ~/.config, plus the identifier.
Result<std::filesystem::path> app_config_dir();

}  // namespace tarvo::dirs
