// Command bindings of the project files module: list_project_files,
// read_project_file, write_project_file, rename_project_entry,
// delete_project_entry, open_project_file, open_project_location and
// get_git_context.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::files {

std::span<const Command> commands();

}  // namespace tarvo::files
