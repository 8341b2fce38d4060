#include "lib/macos_permissions.h"

#include "registry/decode.h"

namespace tarvo::macos_permissions {

Result<std::any> decode_macos_permission_action(const Json& value) {
  static constexpr FieldSpec kFields[] = {{"id", FieldKind::text}, {"action", FieldKind::text}};
  auto fields = TRY(decode_record(value, "MacosPermissionAction", kFields));
  return std::any(MacosPermissionAction{fields.text("id"), fields.text("action")});
}

Result<Json> get_macos_permissions(Call&) { return Json::array(); }

Result<Json> macos_permission_action(Call&) { return fail(kOnlyOnMacos); }

}  // namespace tarvo::macos_permissions
