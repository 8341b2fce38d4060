// The agent installer's command: install_vund.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::vund_installer {

std::span<const Command> commands();

}  // namespace tarvo::vund_installer
