// A folder of Tarvo's own data that holds what other local users must not
// read (copies of project files, browser profiles, tokens).
//
//   TRYV(fs::make_private_folder(dir, "A pasta … não é uma pasta privada: "));
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace tarvo::fs {

// Makes `dir` (its parent must exist) ours alone, 0700 whatever the umask,
// synced into its parent; one an older version left open is closed to
// 0700. A link at the name or another user's folder is refused with
// `not_private` followed by the path, rather than written through.
Status make_private_folder(const std::filesystem::path& dir, std::string_view not_private);

}  // namespace tarvo::fs
