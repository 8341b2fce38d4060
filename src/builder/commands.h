// The Builder batch commands: run a batch, read its progress, cancel it and
// read its receipt; and the progress event a run emits.
#pragma once

#include <span>

#include "registry/command.h"
#include "registry/event.h"

namespace tarvo::builder {

std::span<const Command> commands();
std::span<const EventInfo> events();

}  // namespace tarvo::builder
