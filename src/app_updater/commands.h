// The updater's commands: check_app_update, download_app_update,
// install_app_update, cancel_app_update and get_app_update_status, and the
// progress event they emit.
#pragma once

#include <span>

#include "registry/command.h"
#include "registry/event.h"

namespace tarvo::app_updater {

std::span<const Command> commands();
std::span<const EventInfo> events();

}  // namespace tarvo::app_updater
