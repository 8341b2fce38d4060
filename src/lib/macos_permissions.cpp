#include "lib/macos_permissions.h"

namespace tarvo::macos_permissions {

Result<Json> get_macos_permissions(Call&) { return Json::array(); }

Result<Json> macos_permission_action(Call&) { return fail(kOnlyOnMacos); }

}  // namespace tarvo::macos_permissions
