// The pipeline-program commands: listing, removal, import preview and
// import, each run whole under PIPELINE_OPERATIONS.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::pipelines {

std::span<const Command> commands();

}  // namespace tarvo::pipelines
