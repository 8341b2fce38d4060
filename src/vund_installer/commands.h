// The agent installer's command, install_vund, and its progress event.
#pragma once

#include <span>

#include "registry/command.h"
#include "registry/event.h"

namespace tarvo::vund_installer {

std::span<const Command> commands();
std::span<const EventInfo> events();

}  // namespace tarvo::vund_installer
