// The words that start the agent in another folder (a project), before the
// agent's own arguments.
//
//   spawn.argv = TRY(vund::agent_command(binary));
//   spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
//
// Usually the program alone, as binary_from_here gives it. A version
// manager's shim (version_shims.h) found as the agent's interpreter
// (`#!/usr/bin/env node`), or as the agent itself, would pick the program it
// runs by the project's version files once started there, before anything
// is asked. The Node.js it stands for is then asked for from our own folder,
// where the agent's version was probed, and the agent started through it.
// Blocks on that short run (a process group of its own, ended and reaped at
// the deadline).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "vund/binary.h"

namespace tarvo::vund {

// The head of the failure text when a shim does not say what it stands for.
inline constexpr std::string_view kShimUnresolved =
    "não foi possível descobrir qual Node.js o gerenciador de versões escolhe para o Vund: ";

// `limit` is kShortRunDeadline but for tests.
Result<std::vector<std::string>> agent_command(const std::string& binary,
                                               std::chrono::milliseconds limit = kShortRunDeadline);

// The Node.js to start in a project for `node`, a path found from our
// folder: itself, or, for a version manager's shim, the program it picks
// from our folder, asked for as above.
Result<std::string> node_from_here(const std::string& node, std::chrono::milliseconds limit = kShortRunDeadline);

}  // namespace tarvo::vund
