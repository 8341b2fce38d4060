// Reading the environment, with one rule for the whole program: a variable
// that is set but empty counts as unset. An empty folder variable joined
// with a relative tail would name a file in whatever folder the application
// was started in, where anything may have been planted.
//
//   const stdfs::path codex = env::path("CODEX_HOME").value_or(home / ".codex");
//   if (auto config = env::absolute_path("XDG_CONFIG_HOME")) ...  // relative refused too
//
// The few rules in which an empty value means something of its own read it
// through value_even_empty, and say why next to the call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::env {

// The variable's text when it is set and not empty.
std::optional<std::string> value(std::string_view name);

// value() as a path.
std::optional<std::filesystem::path> path(std::string_view name);

// value() when it is also an absolute path, for the variables whose relative
// value is refused as well (the XDG folders and the like).
std::optional<std::filesystem::path> absolute_path(std::string_view name);

// The variable's text whenever it is set, even empty.
std::optional<std::string> value_even_empty(std::string_view name);

}  // namespace tarvo::env
