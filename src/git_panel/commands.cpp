#include "git_panel/commands.h"

#include "git_panel/actions.h"
#include "registry/decode.h"

namespace tarvo::git_panel {

namespace {

constexpr FieldSpec kRequestFields[] = {
    {"projectPath", FieldKind::text, Presence::required}, {"action", FieldKind::text, Presence::required},
    {"paths", FieldKind::text_list, Presence::optional},  {"message", FieldKind::text, Presence::optional},
    {"branch", FieldKind::text, Presence::optional},      {"create", FieldKind::boolean, Presence::defaulted},
    {"ref", FieldKind::text, Presence::optional},         {"path", FieldKind::text, Presence::optional},
    {"limit", FieldKind::u32, Presence::optional},
};

Result<std::any> decode_request(const Json& value) {
  auto f = TRY(decode_record(value, "GitActionRequest", kRequestFields));
  GitActionRequest r;
  r.project_path = f.text("projectPath");
  r.action = f.text("action");
  r.paths = f.opt_text_list("paths");
  r.message = f.opt_text("message");
  r.branch = f.opt_text("branch");
  r.create = f.opt_boolean("create").value_or(false);
  r.ref = f.opt_text("ref");
  r.path = f.opt_text("path");
  r.limit = f.opt_u32("limit");
  return std::any(std::move(r));
}

Result<Json> handle_git_action(Call& call) { return git_action_in(call.record<GitActionRequest>()); }

const Command kCommands[] = {
    {.name = "git_action",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::plain,
     .decoder = decode_request,
     .handler = handle_git_action},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::git_panel
