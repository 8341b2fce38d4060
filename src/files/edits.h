// Edits from the project panel: saving a text or Markdown file, renaming an
// entry inside its own folder and deleting a file or folder. Each validates
// its paths with the project path rules and acts only inside the project.
//
//   TRYV(write_project_file(root_text, "notes.md", "# new text"));
//   TRYV(rename_project_entry(root_text, "notes.md", "summary.md"));
//   TRYV(delete_project_entry(root_text, "build-cache", /*recursive=*/true));
//
// A save writes the new text to a sibling and renames it over the file, so
// a kill, a full disk or an I/O error leaves the old text or the new one,
// whole; the file keeps its permission bits and owner, and a save that
// cannot keep them (a file with other hard links, or whose owner this user
// cannot give a file) is refused. It cannot create a file. Rename and delete act on the entry the path names:
// a symbolic link is renamed or removed as a link, never its destination. A
// rename never replaces an entry, even one that appears while it runs. A
// recursive delete stays on the mount that shows the project's root: at a
// mount point inside (another file system, a folder mounted again) it stops.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace tarvo::files {

inline constexpr uint64_t kEditLimit = 4ull * 1024 * 1024;
// A save over a file that no longer holds the text the editor named.
inline constexpr std::string_view kChangedOnDisk =
    "O arquivo mudou no disco enquanto era salvo (outro programa gravou nele); nada foi salvo. Salve de novo para "
    "decidir sobre a versão atual.";

// With `expected` the file is written only while it holds exactly that
// text (else kChangedOnDisk), asked again right before the rename; a file
// another program renamed over the name meanwhile is never replaced
// (kChangedOnDisk, with or without `expected`).
Status write_project_file(std::string_view root, std::string_view relative, std::string_view text,
                          std::optional<std::string_view> expected = std::nullopt);
Status rename_project_entry(std::string_view root, std::string_view relative, std::string_view new_name);
Status delete_project_entry(std::string_view root, std::string_view relative, bool recursive);

}  // namespace tarvo::files
