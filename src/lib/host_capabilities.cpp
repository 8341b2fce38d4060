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

const Binding kBindings[] = {
    {"get_host_capabilities", get_host_capabilities},
    {"get_macos_permissions", macos_permissions::get_macos_permissions},
    {"macos_permission_action", macos_permissions::macos_permission_action,
     macos_permissions::decode_macos_permission_action},
};

}  // namespace

std::span<const Binding> command_bindings() { return kBindings; }

}  // namespace tarvo::host
