// Renames `from` to `to` only where nothing has the name `to`, so that a
// file or folder put in place is never swapped for, or merged with, one that
// took the name meanwhile (a plain rename replaces a file or empty folder).
//
//   if (const int err = fs::rename_no_replace(staging, target)) return fail_with(..., err);
#pragma once

#include <filesystem>

namespace tarvo::fs {

// 0, or the errno (EEXIST when the name is taken, a dangling link included).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The same with both names relative to folders open as descriptors
// (AT_FDCWD for the working folder).
int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to);

// What both do where the file system knows no such rename (callable by
// itself for the tests): a hard link, which fails on a taken name just as
// that rename does, and the old name removed. What cannot be linked (a
// folder, or a file system without hard links) is renamed after a look at
// `to`, which leaves only the instant between the two open to a newcomer.
int rename_no_replace_fallback(int from_dir, const char* from, int to_dir, const char* to);

}  // namespace tarvo::fs
