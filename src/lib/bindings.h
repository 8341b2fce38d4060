// Every module's command bindings, gathered for the registry.
#pragma once

#include <span>
#include <vector>

#include "registry/command.h"

namespace tarvo {

const std::vector<Binding>& all_bindings();

}  // namespace tarvo
