#include "permissions/commands.h"

#include "checkpoints/data_dir.h"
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

// The data directory is resolved on the command's task; the file work runs
// as one job on the blocking pool.
Result<Json> handle_get(Call& call) {
  const auto r = call.record<PolicyRequest>();
  const auto dir = TRY(checkpoints::data_dir(call.app()));
  return background::run([&] { return read_policy_in(dir, r.project_path); });
}

Result<Json> handle_save(Call& call) {
  const auto r = call.record<PolicyRequest>();
  const auto dir = TRY(checkpoints::data_dir(call.app()));
  return background::run([&] { return save_policy_in(dir, r.project_path, r.policy); });
}

const Binding kBindings[] = {
    {"get_permission_policy", handle_get, decode_request, true},
    {"save_permission_policy", handle_save, decode_request, true},
};

}  // namespace

std::span<const Binding> command_bindings() { return kBindings; }

}  // namespace tarvo::permissions
