#include "skills/commands.h"

#include "registry/decode.h"
#include "skills/builtin_pack.h"
#include "skills/builtin_skill.h"
#include "skills/enabling.h"
#include "skills/external.h"
#include "skills/import.h"
#include "skills/listing.h"
#include "skills/operations.h"
#include "skills/preview.h"
#include "skills/requests.h"
#include "skills/rollback.h"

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

constexpr auto kDefaulted = Presence::defaulted;

// A JSON object whose values are all texts.
Result<Json> check_text_map(const Json& value) {
  if (!value.is_object()) return fail("invalid type: " + json::describe_unexpected(value) + ", expected a map");
  for (const auto& item : value.items()) TRY(check_kind(item.value(), FieldKind::text));
  return value;
}

std::map<std::string, std::string> text_map(const Json& value) {
  std::map<std::string, std::string> out;
  if (value.is_object()) {
    for (const auto& item : value.items()) out.emplace(item.key(), item.value().get<std::string>());
  }
  return out;
}

constexpr FieldSpec kPreviewFields[] = {
    {"projectPath", FieldKind::text, kOptional},
    {"binary", FieldKind::text, kOptional},
    {"scope", FieldKind::text, kOptional},
    {"sourcePath", FieldKind::text, kRequired},
};
constexpr FieldSpec kImportFields[] = {
    {"sourcePath", FieldKind::text, kRequired},
    {"binary", FieldKind::text, kOptional},
    {"scope", FieldKind::text, kOptional},
    {"projectPath", FieldKind::text, kOptional},
    {"folderNames", FieldKind::text_list, kRequired},
    {"expectedSha256", FieldKind::nested, kDefaulted, check_text_map},
    {"expectedPackLockSha256", FieldKind::text, kOptional},
    {"expectedInstalledSha256", FieldKind::nested, kDefaulted, check_text_map},
};
constexpr FieldSpec kRollbackFields[] = {
    {"binary", FieldKind::text, kOptional},
    {"scope", FieldKind::text, kRequired},
    {"projectPath", FieldKind::text, kOptional},
    {"folderName", FieldKind::text, kRequired},
};
constexpr FieldSpec kInstallFields[] = {
    {"binary", FieldKind::text, kOptional},
    {"scope", FieldKind::text, kRequired},
    {"projectPath", FieldKind::text, kOptional},
};

Result<std::any> decode_preview(const Json& value) {
  auto f = TRY(decode_record(value, "SkillImportPreviewRequest", kPreviewFields));
  return std::any(SkillImportPreviewRequest{f.opt_text("projectPath"), f.opt_text("binary"), f.opt_text("scope"),
                                            f.text("sourcePath")});
}

Result<std::any> decode_import(const Json& value) {
  auto f = TRY(decode_record(value, "ImportSkillsRequest", kImportFields));
  return std::any(ImportSkillsRequest{f.text("sourcePath"), f.opt_text("binary"), f.opt_text("scope"),
                                      f.opt_text("projectPath"), f.text_list("folderNames"),
                                      text_map(f.json("expectedSha256")), f.opt_text("expectedPackLockSha256"),
                                      text_map(f.json("expectedInstalledSha256"))});
}

Result<std::any> decode_rollback(const Json& value) {
  auto f = TRY(decode_record(value, "RollbackVundSkillRequest", kRollbackFields));
  return std::any(
      RollbackVundSkillRequest{f.opt_text("binary"), f.text("scope"), f.opt_text("projectPath"), f.text("folderName")});
}

Result<std::any> decode_install(const Json& value) {
  auto f = TRY(decode_record(value, "InstallBuiltinDevelopmentSkillRequest", kInstallFields));
  return std::any(
      InstallBuiltinDevelopmentSkillRequest{f.opt_text("binary"), f.text("scope"), f.opt_text("projectPath")});
}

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

Result<Json> handle_preview(Call& call) {
  return preview_json(TRY(preview_skill_import_blocking(call.record<SkillImportPreviewRequest>())));
}
Result<Json> handle_import(Call& call) {
  return import_result_json(TRY(import_skills_blocking(call.record<ImportSkillsRequest>())));
}
Result<Json> handle_rollback(Call& call) {
  return rollback_result_json(TRY(rollback_vund_skill_blocking(call.record<RollbackVundSkillRequest>())));
}
Result<Json> handle_install(Call& call) {
  return install_builtin_development_skill_blocking(call.record<InstallBuiltinDevelopmentSkillRequest>());
}
Result<Json> handle_prepare_pack(Call&) { return prepared_pack_json(TRY(prepare_builtin_hadro_skill_pack_blocking())); }

constexpr Params kRequest = {{"request", ParamKind::record}};

const Command kCommands[] = {
    {.name = "import_skills",
     .params = kRequest,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .decoder = decode_import,
     .handler = handle_import},
    {.name = "install_builtin_development_skill",
     .params = kRequest,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .decoder = decode_install,
     .handler = handle_install},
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
    {.name = "prepare_builtin_hadro_skill_pack",
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .handler = handle_prepare_pack},
    {.name = "preview_skill_import",
     .params = kRequest,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .decoder = decode_preview,
     .handler = handle_preview},
    {.name = "rollback_vund_skill",
     .params = kRequest,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .decoder = decode_rollback,
     .handler = handle_rollback},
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
