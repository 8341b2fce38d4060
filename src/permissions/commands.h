// The permission policy commands: get_permission_policy, save_permission_policy.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::permissions {

std::span<const Command> commands();

}  // namespace tarvo::permissions
