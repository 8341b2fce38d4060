/*
 * Exposes reading and saving a project's permission policy as two commands. Both decode the same
 * request, take the data folder from the app and answer with the policy that policy.h returns; a
 * failure to get the folder ends the call first.
 */
#include "permissions/commands.h"

#include "permissions/policy.h"

namespace tarvo::permissions {

namespace {

// Shared by both commands; the read uses only `project_path`.
struct PolicyRequest {
  std::string project_path;
  std::optional<Json> policy;
  std::optional<Json> loaded;
};

constexpr auto kRequest = record<PolicyRequest>("PolicyRequest", field("projectPath", &PolicyRequest::project_path),
                                                open_field("policy", &PolicyRequest::policy,
                                                           "a policy document, which the module checks itself"),
                                                open_field("loaded", &PolicyRequest::loaded,
                                                           "the policy as the page read it, compared whole with the file's"))
                           .shortest_array(2);  // the array form may leave `loaded` off

Result<PermissionPolicy> handle_get(Call& call, const PolicyRequest& r) {
  return read_policy_in(TRY(call.app().paths().data()), r.project_path);
}

// A missing `policy` is passed as JSON null, which normalises to every capability allowed. Without
// `loaded` the save gets a null pointer and skips the comparison with the file.
Result<PermissionPolicy> handle_save(Call& call, const PolicyRequest& r) {
  return save_policy_in(TRY(call.app().paths().data()), r.project_path, r.policy.value_or(Json(nullptr)),
                        r.loaded ? &*r.loaded : nullptr);
}

const Command kCommands[] = {
    {.name = "get_permission_policy",
     .wire = wire<handle_get, kRequest, kPermissionPolicy>,
     .exec = ExecClass::plain},
    {.name = "save_permission_policy",
     .wire = wire<handle_save, kRequest, kPermissionPolicy>,
     .exec = ExecClass::plain},
};

}  // namespace

// The span views a static array, so it stays valid after the call.
std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::permissions
