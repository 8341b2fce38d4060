#include "lib/host_capabilities.h"

#include "lib/macos_permissions.h"

namespace tarvo::host {

Json host_capabilities() {
  Json caps = Json::object();
  caps["host"] = "desktop";
  caps["contractVersion"] = 1u;
  caps["appVersion"] = kAppVersion;
  caps["platform"] = "linux";
  return caps;
}

namespace {

Result<Json> get_host_capabilities(Call&) { return host_capabilities(); }

const Command kCommands[] = {
    {.name = "get_host_capabilities", .exec = ExecClass::quick, .handler = get_host_capabilities},
    {.name = "get_macos_permissions", .exec = ExecClass::quick, .handler = macos_permissions::get_macos_permissions},
    {.name = "macos_permission_action",
     .args = request_of<macos_permissions::kMacosPermissionAction>,
     .exec = ExecClass::quick,
     .handler = macos_permissions::macos_permission_action},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::host
