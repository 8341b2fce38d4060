// The application data directory: where the catalog, the checkpoint stores,
// the permission policies and the quality data live.
//
//   auto dir = TRY(checkpoints::data_dir(call.app()));
//   auto store = dir / "checkpoints" / checkpoints::store_key(project);
//
// Resolve it in the command before scheduling blocking work and pass it
// down; it creates nothing and checks nothing on disk.
#pragma once

#include <filesystem>

#include "registry/app.h"
#include "support/result.h"

namespace tarvo::checkpoints {

// VUND_STUDIO_DATA_DIR when set and not empty (verbatim, not trimmed, may be
// relative); otherwise the desktop's per-user data folder of the
// application, or the resolver's own error text.
Result<std::filesystem::path> data_dir(const AppPaths& paths);
Result<std::filesystem::path> data_dir(const AppHandle& app);

}  // namespace tarvo::checkpoints
