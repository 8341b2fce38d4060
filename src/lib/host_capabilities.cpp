/*
 * Answers which host the front end runs in, from constants and the generated version, and
 * registers that command together with the two macOS permission commands, whose handlers are
 * defined in macos_permissions.
 */
#include "lib/host_capabilities.h"

#include "lib/macos_permissions.h"

namespace tarvo::host {

// Filled by position: app version and platform are both strings, so swapping them would still
// compile.
HostCapabilities host_capabilities() { return {"desktop", 1, std::string(kAppVersion), "linux"}; }

namespace {

Result<HostCapabilities> get_host_capabilities(Call&) { return host_capabilities(); }

const Command kCommands[] = {
    {.name = "get_host_capabilities", .wire = wire<get_host_capabilities, kHostCapabilities>, .exec = ExecClass::quick},
    {.name = "get_macos_permissions",
     .wire = wire<macos_permissions::get_macos_permissions, macos_permissions::kMacosPermissions>,
     .exec = ExecClass::quick},
    {.name = "macos_permission_action",
     .wire = wire<macos_permissions::macos_permission_action, macos_permissions::kMacosPermissionAction>,
     .exec = ExecClass::quick},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::host
