#include "skills/commands.h"

#include "registry/decode.h"
#include "skills/enabling.h"
#include "skills/external.h"
#include "skills/listing.h"
#include "skills/operations.h"
#include "skills/requests.h"

namespace tarvo::skills {

namespace {

constexpr auto kOptional = Presence::optional;
constexpr auto kRequired = Presence::required;

constexpr FieldSpec kListFields[] = {
    {"binary", FieldKind::text, kOptional},
    {"projectPath", FieldKind::text, kOptional},
};
constexpr FieldSpec kSetEnabledFields[] = {
    {"binary", FieldKind::text, kOptional},     {"projectPath", FieldKind::text, kOptional},
    {"folderName", FieldKind::text, kRequired}, {"scope", FieldKind::text, kRequired},
    {"enabled", FieldKind::boolean, kRequired},
};

Result<std::any> decode_list(const Json& value) {
  auto f = TRY(decode_record(value, "ListVundSkillsRequest", kListFields));
  return std::any(ListVundSkillsRequest{f.opt_text("binary"), f.opt_text("projectPath")});
}

Result<std::any> decode_set_enabled(const Json& value) {
  auto f = TRY(decode_record(value, "SetVundSkillEnabledRequest", kSetEnabledFields));
  return std::any(SetVundSkillEnabledRequest{f.opt_text("binary"), f.opt_text("projectPath"), f.text("folderName"),
                                             f.text("scope"), f.boolean("enabled")});
}

// The registry runs each handler under SKILL_OPERATIONS on the blocking pool.
Result<Json> handle_list_vund(Call& call) { return list_vund_skills_blocking(call.record<ListVundSkillsRequest>()); }
Result<Json> handle_list_external(Call& call) {
  return list_external_skills_blocking(call.record<ListVundSkillsRequest>().project_path);
}
Result<Json> handle_set_enabled(Call& call) {
  return set_vund_skill_enabled_blocking(call.record<SetVundSkillEnabledRequest>());
}

constexpr Params kRequest = {{"request", ParamKind::record}};

const Command kCommands[] = {
    {.name = "list_vund_skills",
     .params = kRequest,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .decoder = decode_list,
     .handler = handle_list_vund},
    {.name = "list_external_skills",
     .params = kRequest,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .decoder = decode_list,
     .handler = handle_list_external},
    {.name = "set_vund_skill_enabled",
     .params = kRequest,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .decoder = decode_set_enabled,
     .handler = handle_set_enabled},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::skills
