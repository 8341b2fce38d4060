#include "permissions/commands.h"

#include "permissions/policy.h"

namespace tarvo::permissions {

namespace {

struct PolicyRequest {
  std::string project_path;
  std::optional<Json> policy;
};

constexpr auto kRequest = record<PolicyRequest>("PolicyRequest", field("projectPath", &PolicyRequest::project_path),
                                                field("policy", &PolicyRequest::policy));

Result<Json> handle_get(Call& call) {
  const auto& r = call.record<PolicyRequest>();
  return read_policy_in(TRY(call.app().paths().data()), r.project_path);
}

Result<Json> handle_save(Call& call) {
  const auto& r = call.record<PolicyRequest>();
  return save_policy_in(TRY(call.app().paths().data()), r.project_path, r.policy.value_or(Json(nullptr)));
}

const Command kCommands[] = {
    {.name = "get_permission_policy",
     .args = request_of<kRequest>,
     .exec = ExecClass::plain,
     .handler = handle_get},
    {.name = "save_permission_policy",
     .args = request_of<kRequest>,
     .exec = ExecClass::plain,
     .handler = handle_save},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::permissions
