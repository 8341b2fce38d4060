#include "permissions/commands.h"

#include "permissions/policy.h"
#include "registry/decode.h"

namespace tarvo::permissions {

namespace {

struct PolicyRequest {
  std::string project_path;
  Json policy;  // null when absent
};

constexpr FieldSpec kFields[] = {
    {"projectPath", FieldKind::text, Presence::required},
    {"policy", FieldKind::json_value, Presence::optional},
};

Result<std::any> decode_request(const Json& value) {
  auto f = TRY(decode_record(value, "PolicyRequest", kFields));
  return std::any(PolicyRequest{f.text("projectPath"), f.json("policy")});
}

Result<Json> handle_get(Call& call) {
  const auto& r = call.record<PolicyRequest>();
  return read_policy_in(TRY(call.app().paths().data()), r.project_path);
}

Result<Json> handle_save(Call& call) {
  const auto& r = call.record<PolicyRequest>();
  return save_policy_in(TRY(call.app().paths().data()), r.project_path, r.policy);
}

const Command kCommands[] = {
    {.name = "get_permission_policy",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::plain,
     .decoder = decode_request,
     .handler = handle_get},
    {.name = "save_permission_policy",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::plain,
     .decoder = decode_request,
     .handler = handle_save},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::permissions
