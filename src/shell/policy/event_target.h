// Whether an event the page emits with a target ("plugin:event|emit_to")
// reaches the main window, the only one there is.
#pragma once

#include "support/json.h"
#include "support/result.h"

namespace tarvo::shell::policy {

// True when `args` names no target or one that is the main window; an error
// for a target whose kind or label is not text.
Result<bool> targets_main(const Json& args);

}  // namespace tarvo::shell::policy
