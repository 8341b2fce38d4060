// Path texts shared by the session readers, the import and the inventory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo::catalog::vund_import {

namespace stdfs = std::filesystem;

// An environment variable's value as a path: none when unset or blank
// after trimming Unicode white space, the trimmed text otherwise; a value
// that is not UTF-8 is taken unchanged.
std::optional<stdfs::path> nonblank_env_path(const std::optional<std::string>& value);

// The canonical text of a folder: links, "." and ".." resolved when the
// path exists (a missing absolute path is taken as written, a missing
// relative one gives none), invalid UTF-8 replaced by U+FFFD, "\" turned
// into "/" and every trailing "/" removed (the root gives ""). A path
// holding a NUL gives none.
std::optional<std::string> normalized_path(const stdfs::path& path);

// A key under which two spellings of one path compare equal: repeated
// and trailing separators and "." components make no difference.
std::string component_key(const stdfs::path& path);

// The canonical (absolute, links resolved) text of an existing path.
std::optional<std::string> canonical_text(const stdfs::path& path);

// component_key of the canonical path, or of the path as given when it
// cannot be canonicalised.
std::string canonical_key(const stdfs::path& path);

}  // namespace tarvo::catalog::vund_import
