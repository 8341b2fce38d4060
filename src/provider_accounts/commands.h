// The provider commands: logins, usage quotas, the account list and Ollama.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::provider_accounts {

std::span<const Command> commands();

}  // namespace tarvo::provider_accounts
