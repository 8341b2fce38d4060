// The git panel's one git runner. Every run gets an empty standard input and
// an environment that can never make git wait for the user or take optional
// locks, in the C locale, with pathspecs read literally:
//
//   auto out = TRY(git(repo_root, {"status", "--porcelain=v1", "-z"}));
//
// A run that ends unsuccessfully becomes "git <first argument>: " followed by
// the last three lines of git's standard error joined by spaces. There is no
// deadline: the call returns when git ends.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.h"

namespace tarvo::git_panel {

// git's standard output, byte for byte.
Result<std::string> git_bytes(const std::filesystem::path& folder, const std::vector<std::string>& args);
// git_bytes decoded as UTF-8 (invalid sequences become U+FFFD), not trimmed.
Result<std::string> git(const std::filesystem::path& folder, const std::vector<std::string>& args);

// The error text of an unsuccessful run from git's standard error.
std::string failure_text(const std::string& first_arg, std::string_view stderr_bytes);

}  // namespace tarvo::git_panel
