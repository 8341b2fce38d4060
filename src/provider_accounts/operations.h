// Operation locks that serialise this module's commands (see background::run_serial).
#pragma once

#include "background/background.h"

namespace tarvo::provider_accounts {

extern background::OperationLock OLLAMA_PULLS;

}  // namespace tarvo::provider_accounts
