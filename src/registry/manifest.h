// The command manifest: the fixed set of 149 command names the front end may
// call, each with the execution class, operation lock and injected shared
// state object it must be declared with. Modules declare their commands
// (registry/command.h); the registry checks every declaration against this
// list when it is built, so a misspelt name or a wrong class fails at start
// instead of answering "Command … not found".
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "registry/command.h"

namespace tarvo {

struct ManifestRow {
  std::string_view name;
  ExecClass exec = ExecClass::plain;
  std::string_view lock = {};         // the operation lock's name, for `serial`
  std::optional<StateId> state = {};  // the shared state object the command is lent
};

std::span<const ManifestRow> command_manifest();

// The manifest row named `name`, or null.
const ManifestRow* manifest_row(std::string_view name);

// Checks declarations against the manifest: each names a row, once, with the
// row's class, lock and state, a handler, and a decoder exactly when it takes
// a record. The error lists every mismatch, one per line.
Status verify_commands(std::span<const Command> commands);

}  // namespace tarvo
