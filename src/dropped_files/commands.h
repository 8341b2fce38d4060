// Command bindings of the dropped-files module: read_dropped_prompt_file.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::dropped_files {

std::span<const Command> commands();

}  // namespace tarvo::dropped_files
