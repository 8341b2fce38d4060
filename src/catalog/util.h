// Small helpers shared by the catalog's operations: path display text and
// path comparisons.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/clock.h"
#include "support/result.h"

namespace tarvo::catalog {

namespace stdfs = std::filesystem;

// The path's text, invalid UTF-8 replaced by U+FFFD.
std::string display_path(const stdfs::path& path);

// Compares two paths component by component: repeated or trailing
// separators and "." components make no difference; nothing is resolved.
bool same_path(const stdfs::path& a, const stdfs::path& b);

}  // namespace tarvo::catalog
