// The shims of asdf and mise: small programs named after a tool's commands
// (node, npm, what a package installs) that each run the version of the
// tool named by the version files of the folder they start in or of a
// folder above it. A project's file may name a program of its own
// (`nodejs path:./vm`), so a shim is started from a folder of ours, or what
// it stands for is found from there, before a child runs in a project.
//
//   if (version_shims::is_shim(found->string())) ...
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::version_shims {

// Whether `program`, a path, is a shim of asdf or mise: it, or a link on
// its way (the program's own links and its folders'), lies in a `shims`
// folder under ~/.asdf or a data folder named `asdf` or `mise`
// ($XDG_DATA_HOME's) or under one of `data_folders` (whole paths), or is
// mise itself, which runs as the shim of the name it is run by.
bool leads_to_shim(const std::string& program, const std::vector<std::string>& data_folders);

// leads_to_shim with the data folders our environment names
// (ASDF_DATA_DIR, MISE_DATA_DIR).
bool is_shim(std::string_view program);

}  // namespace tarvo::version_shims
