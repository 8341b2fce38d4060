// The code graph command: `query_graphify_graph`.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::code_graph {

std::span<const Command> commands();

}  // namespace tarvo::code_graph
