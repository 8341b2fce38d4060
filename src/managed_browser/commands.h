// The managed browser's command: managed_browser_action.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::managed_browser {

std::span<const Command> commands();

}  // namespace tarvo::managed_browser
