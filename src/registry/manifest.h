// The command manifest: the fixed set of 149 command names the front end may
// call, and whether each one's module is built yet. Modules declare their
// commands (registry/command.h), each with its execution class, operation
// lock and lent shared state written there once, beside its handler; the
// registry checks every declaration against this list when it is built, so
// a misspelt name or a module left out fails at start instead of answering
// "Command … not found". The --describe snapshot the front end keeps
// (frontend/src/client/native-commands.json, tests/lib/describe_test.cpp)
// pins each command's class, lock and state: changing one is refreshing it.
//
// Building a module that is still planned (its rows read `planned({...})`):
//   1. declare its commands in src/<module>/commands.cpp (registry/command.h);
//   2. add one line for its commands() to src/lib/commands.cpp;
//   3. remove `planned(...)` around its rows here;
//   4. register any new shared state object in src/lib/assembly.cpp
//      (a Guarded<T> inside, see registry/app.h);
//   5. refresh the front end's snapshot of the declarations:
//      build/…/tools/tarvo-invoke --describe > frontend/src/client/native-commands.json
// Start-up (and the manifest and describe tests) refuse any step left out.
#pragma once

#include <span>
#include <string_view>

#include "registry/command.h"

namespace tarvo {

struct ManifestRow {
  std::string_view name;
  bool planned = false;  // its module is not built yet
};

std::span<const ManifestRow> command_manifest();

// The manifest row named `name`, or null.
const ManifestRow* manifest_row(std::string_view name);

// "quick", "async", "plain", "serial", "catalog" or "own_task".
std::string_view exec_name(ExecClass exec);

// Checks declarations against the manifest, one by one: each names a row,
// once, with a handler, a lock exactly when it is serial, the catalog state
// when it is catalog, a decoder exactly when it has parameters, an executor
// to hand over when it is staged and a join-failure prefix only for
// own_task. The error lists every mismatch, one per line.
Status verify_commands(std::span<const Command> commands);

// Checks that the declarations are the whole built set: every row that is
// not planned is declared and no planned row is. `manifest` is the command
// manifest unless a test names rows of its own.
Status verify_coverage(std::span<const Command> commands);
Status verify_coverage(std::span<const Command> commands, std::span<const ManifestRow> manifest);

// Checks that every shared state object a declaration is lent is registered.
Status verify_states(std::span<const Command* const> commands, const StateRegistry& states);

}  // namespace tarvo
