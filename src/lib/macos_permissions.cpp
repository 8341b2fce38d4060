/*
 * Answers both commands without consulting the system: the query succeeds with no entries, the
 * action ignores its request.
 */
#include "lib/macos_permissions.h"

namespace tarvo::macos_permissions {

Result<std::vector<MacosPermission>> get_macos_permissions(Call&) { return std::vector<MacosPermission>{}; }

Status macos_permission_action(Call&, const MacosPermissionAction&) { return fail(kOnlyOnMacos); }

}  // namespace tarvo::macos_permissions
