// The runner of the agent's `config` sub-commands ("config path",
// "config get KEY --json", "config set KEY VALUE"), shared by the memory
// settings, the history pages and other subsystems that ask the agent for
// its configuration folder or values.
//
//   auto folder = TRY(vund::run_config(binary, {"config", "path"}));
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace tarvo::vund {

// Resolves the agent afresh, runs it with exactly `args` (inherited folder
// and environment, empty stdin) and answers its trimmed stdout; a failed run
// answers its trimmed stderr as the whole error text.
Result<std::string> run_config(const std::optional<std::string>& binary, const std::vector<std::string>& args);

}  // namespace tarvo::vund
