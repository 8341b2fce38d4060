// The macOS privacy-permission commands. Linux has no such permissions: the
// list is empty and every action fails with a fixed sentence.
#pragma once

#include <string>
#include <vector>

#include "registry/command.h"

namespace tarvo::macos_permissions {

inline constexpr const char* kOnlyOnMacos = "As permissões de privacidade existem somente no macOS.";

struct MacosPermission {
  std::string id;
  std::string state;
};
inline constexpr auto kMacosPermission = record<MacosPermission>("MacosPermission", field("id", &MacosPermission::id),
                                                                 field("state", &MacosPermission::state));
inline constexpr auto kMacosPermissions = list_of(kMacosPermission);

struct MacosPermissionAction {
  std::string id;
  std::string action;
};

// The `request` argument: an object, or an array of exactly two texts.
inline constexpr auto kMacosPermissionAction =
    record<MacosPermissionAction>("MacosPermissionAction", field("id", &MacosPermissionAction::id),
                                  field("action", &MacosPermissionAction::action));

Result<std::vector<MacosPermission>> get_macos_permissions(Call& call);
Status macos_permission_action(Call& call, const MacosPermissionAction& request);

}  // namespace tarvo::macos_permissions
