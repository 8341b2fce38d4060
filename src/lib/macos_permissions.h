// The macOS privacy-permission commands. Linux has no such permissions: the
// list is empty and every action fails with a fixed sentence.
#pragma once

#include <any>
#include <string>

#include "registry/command.h"

namespace tarvo::macos_permissions {

inline constexpr const char* kOnlyOnMacos = "As permissões de privacidade existem somente no macOS.";

struct MacosPermissionAction {
  std::string id;
  std::string action;
};

Result<std::any> decode_macos_permission_action(const Json& value);
Result<Json> get_macos_permissions(Call& call);
Result<Json> macos_permission_action(Call& call);

}  // namespace tarvo::macos_permissions
