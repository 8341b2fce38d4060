// The checkpoint commands: create_turn_checkpoint, list_turn_checkpoints,
// diff_turn_checkpoint, read_turn_checkpoint_file, restore_turn_checkpoint.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::checkpoints {

std::span<const Command> commands();

}  // namespace tarvo::checkpoints
