// Renames `from` to `to` only where nothing has the name `to`, so that a
// file or folder put in place is never swapped for, or merged with, one that
// took the name meanwhile (a plain rename replaces a file or empty folder).
//
//   if (const int err = fs::rename_no_replace(staging, target)) return fail_with(..., err);
#pragma once

#include <filesystem>

namespace tarvo::fs {

// 0, or the errno (EEXIST when the name is taken). Where the file system
// knows no such rename, a file is linked and its old name removed (a folder
// then fails with EPERM).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tarvo::fs
