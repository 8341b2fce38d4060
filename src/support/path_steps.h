// Path comparisons made on the text alone (nothing is resolved on disk), and
// an lstat that refuses a name holding NUL. Shared by the checks that prove
// a folder is reached from a root through real directories only.
//
//   path_begins_with("/a/./b/c", "/a/b/")  -> true
//   path_steps_after("/r/a/b", "/r")       -> {"a", "b"}
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <vector>

namespace tarvo {

// lstat of exactly this name: a name holding NUL fails with EINVAL instead
// of naming the file before the NUL, as the system call would read it.
int lstat_exact(const std::filesystem::path& path, struct stat& info);

// A path's components as the comparisons see them: separators collapsed, a
// trailing separator ignored, "." dropped except at the start of a relative
// path, ".." kept.
std::vector<std::filesystem::path> path_steps(const std::filesystem::path& path);

// True when `path` begins with `prefix`, component by component, without
// touching the disk (equal paths begin with each other; "a/./b" is "a/b",
// a trailing separator is ignored, ".." is kept as a component).
bool path_begins_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

// The components of `path` after those of `prefix`, which it begins with.
std::vector<std::filesystem::path> path_steps_after(const std::filesystem::path& path,
                                                    const std::filesystem::path& prefix);

// A component that names an entry of its folder: not ".", not "..", no root.
bool is_plain_step(const std::filesystem::path& component);

}  // namespace tarvo
