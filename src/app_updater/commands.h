// The updater's commands: check_app_update, download_app_update,
// install_app_update, cancel_app_update and get_app_update_status.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::app_updater {

std::span<const Command> commands();

}  // namespace tarvo::app_updater
