// Opens the folder a command writes into, once, as a descriptor: the
// folder of a scope that lies either inside a project (`.vund/skills`,
// `.vund/pipelines`) or in the user's own configuration. Everything the
// command then creates, renames or removes there is named relative to that
// descriptor (openat, mkdirat, renameat2, unlinkat), so a folder on the way
// swapped for a link while it works cannot lead it outside the project.
//
//   const auto folder = TRY(fs::open_scope_folder({target, project}, fs::Missing::make,
//                                                 "não foi possível preparar a pasta: ", kOutside));
//   if (::mkdirat(folder->get(), staging.c_str(), 0777) != 0) ...
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "support/fd.h"
#include "support/result.h"

namespace tarvo::fs {

enum class Missing {
  make,    // created with its missing parents, each one synced into its parent
  absent,  // a folder that is not there is none
};

// Opens (O_PATH) the folder `relative` names below the canonical folder
// `root`. A link on the way is followed only to a folder strictly inside
// `root`, and then walked to by that folder's own names, one at a time and
// following no link, so a link swapped in meanwhile fails with ELOOP; a
// link that leads out fails with EXDEV (one that dangles, with ELOOP), a
// file on the way with ENOTDIR. The errno on failure (ENOENT: missing under
// Missing::absent).
std::expected<Fd, int> open_own_folder(const std::filesystem::path& root, const std::filesystem::path& relative,
                                       Missing missing);

// A folder of a scope: inside the canonical `project` when there is one,
// else at its path, where links are the user's own and are followed.
struct ScopeFolder {
  std::filesystem::path folder;
  std::optional<std::filesystem::path> project;
};

// The scope's folder opened (O_PATH), none when it is missing under
// Missing::absent. A link inside a project that leads out, or one swapped
// in while it is opened, fails with the text `outside`; any other failure
// with `prefix` followed by the OS text. Folders made outside a project
// are 0700; inside one they take the umask.
Result<std::optional<Fd>> open_scope_folder(const ScopeFolder& where, Missing missing, std::string_view prefix,
                                            std::string_view outside);

}  // namespace tarvo::fs
