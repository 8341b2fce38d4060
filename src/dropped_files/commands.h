// Command bindings of the dropped-files module: read_dropped_prompt_file,
// and the drag events the window emits (dropped_files/events.h).
#pragma once

#include <span>

#include "registry/command.h"
#include "registry/event.h"

namespace tarvo::dropped_files {

std::span<const Command> commands();
std::span<const EventInfo> events();

}  // namespace tarvo::dropped_files
