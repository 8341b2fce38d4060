// The Builder batch commands: run a batch, read its progress, cancel it and
// read its receipt.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::builder {

std::span<const Command> commands();

}  // namespace tarvo::builder
