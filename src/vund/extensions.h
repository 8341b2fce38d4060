// Writing the agent extension modules the executable carries into the
// folder the agent loads them from. A file is rewritten only when its bytes
// differ, through a temporary sibling renamed over it, so an unchanged
// module keeps its time stamps and an agent starting meanwhile never finds
// one missing.
//
// At a chat start: materialize_goal_extension (the per-user application-data
// `extensions` folder, whatever VUND_STUDIO_DATA_DIR says), then the
// permission modules and, with RTK, the RTK modules into the same folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "registry/app.h"
#include "support/result.h"

namespace tarvo::vund {

namespace stdfs = std::filesystem;

// Makes the file at `path` hold exactly `bytes`; `label` names it in errors.
Status materialize_module_if_changed(const stdfs::path& path, std::string_view bytes, std::string_view label);

// Writes the carried file `path` (relative to the extensions package) into
// `target` as materialize_module_if_changed does; a name this build does
// not carry is an error.
Status materialize_carried(const stdfs::path& target, std::string_view path, std::string_view label);

// The goal group (with the web guidance); answers the goal extension's path.
Result<stdfs::path> materialize_goal_extension(const AppPaths& paths);
Result<stdfs::path> materialize_goal_extension(const AppHandle& app);
// Answers modernWebGuidance.mjs in `target`.
Result<stdfs::path> materialize_web_guidance_modules(const stdfs::path& target);
// Answers vund-studio-permissions-extension.mjs in `target`.
Result<stdfs::path> materialize_permissions_modules(const stdfs::path& target);
// Answers rtk-vund-extension.mjs in `target`.
Result<stdfs::path> materialize_rtk_modules(const stdfs::path& target);

}  // namespace tarvo::vund
