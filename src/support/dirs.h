// The user's home folder and the desktop's per-user folders for this
// application, resolved from the environment the way the desktop
// conventions say (XDG on Linux). Empty variables count as unset (see
// support/env.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace tarvo::dirs {

inline constexpr std::string_view kAppIdentifier = "com.darvel.vundstudio";

// HOME, the home folder of everything that is this application's own.
std::optional<std::filesystem::path> home();
// home(); "unknown path" when it is unset or empty.
Result<std::filesystem::path> home_dir();

// Whether a variable that is set but empty still names the home folder.
enum class EmptyValue { unset, counts };

// USERPROFILE, else HOME: the order in which the agent finds its own
// folders, so its session files, its binary under ~/.local/bin and the
// paths typed for it are looked for where the agent itself looks. Only the
// typed "~" takes an empty variable as it stands (EmptyValue::counts).
std::optional<std::filesystem::path> profile_home(EmptyValue empty = EmptyValue::unset);

// $XDG_DATA_HOME (absolute) or ~/.local/share, plus the identifier.
Result<std::filesystem::path> app_data_dir();
// Same as app_data_dir on Linux.
Result<std::filesystem::path> app_local_data_dir();
// $XDG_CACHE_HOME (absolute) or ~/.cache, plus the identifier.
Result<std::filesystem::path> app_cache_dir();
// $XDG_CONFIG_HOME (absolute) or ~/.config, plus the identifier.
Result<std::filesystem::path> app_config_dir();

}  // namespace tarvo::dirs
