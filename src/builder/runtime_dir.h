// The `parallel-host` folder in the local-data folder: the batch files of
// the journal and every module the Builder host loads. The host modules are
// carried inside the executable and written out before each run, each only
// when its bytes differ.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "registry/app.h"
#include "support/result.h"

namespace tarvo::builder {

inline constexpr std::string_view kHostScript = "deskrunParallelHost.mjs";

// The carried host modules in the order they are written: the modules the
// others import first, the host entry script last, so a host starting
// meanwhile finds every module it imports.
std::span<const std::string_view> host_module_names();
// The bytes of one carried host module, or nothing when this build lacks it.
std::optional<std::string_view> host_module(std::string_view name);

// Makes `path` hold exactly `bytes`: unchanged bytes are left alone;
// otherwise a unique temporary sibling is written and renamed over the
// target, so no reader ever sees a missing or half-written module.
Status materialize(const std::filesystem::path& path, std::string_view bytes);

// `parallel-host` under the local-data folder, created, with the host
// modules written.
Result<std::filesystem::path> parallel_runtime_dir(const AppPaths& paths);

// `parallel-host` under the local-data folder, not touched; `prefix` words
// an unknown local-data folder.
Result<std::filesystem::path> parallel_host_folder(const AppPaths& paths, std::string_view prefix);

}  // namespace tarvo::builder
