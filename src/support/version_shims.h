// The shims of asdf and mise: small programs named after a tool's commands
// (node, npm, what a package installs) that each run the version of the
// tool named by the version files of the folder they start in or of a
// folder above it. A project's file may name a program of its own
// (`nodejs path:./vm`), so a shim is started from a folder of ours, or what
// it stands for is found from there, before a child runs in a project.
//
//   if (version_shims::is_shim(found->string())) ...
#pragma once

#include <string_view>

namespace tarvo::version_shims {

// Whether `program`, a path, lies in a shims folder of asdf or mise:
// `shims` under ~/.asdf or under a data folder named `asdf` or `mise`
// ($XDG_DATA_HOME's), or under the folder ASDF_DATA_DIR or MISE_DATA_DIR
// names.
bool is_shim(std::string_view program);

}  // namespace tarvo::version_shims
