#include "skills/commands.h"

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

using List = ListVundSkillsRequest;
constexpr auto kListRequest =
    record<List>("ListVundSkillsRequest", field("binary", &List::binary), field("projectPath", &List::project_path));

using SetEnabled = SetVundSkillEnabledRequest;
constexpr auto kSetEnabledRequest = record<SetEnabled>(
    "SetVundSkillEnabledRequest", field("binary", &SetEnabled::binary), field("projectPath", &SetEnabled::project_path),
    field("folderName", &SetEnabled::folder_name), field("scope", &SetEnabled::scope),
    field("enabled", &SetEnabled::enabled));

using Preview = SkillImportPreviewRequest;
constexpr auto kPreviewRequest =
    record<Preview>("SkillImportPreviewRequest", field("projectPath", &Preview::project_path),
                    field("binary", &Preview::binary), field("scope", &Preview::scope),
                    field("sourcePath", &Preview::source_path));

using Import = ImportSkillsRequest;
constexpr auto kImportRequest = record<Import>(
    "ImportSkillsRequest", field("sourcePath", &Import::source_path), field("binary", &Import::binary),
    field("scope", &Import::scope), field("projectPath", &Import::project_path),
    field("folderNames", &Import::folder_names), defaulted("expectedSha256", &Import::expected_sha256),
    field("expectedPackLockSha256", &Import::expected_pack_lock_sha256),
    defaulted("expectedInstalledSha256", &Import::expected_installed_sha256));

using Rollback = RollbackVundSkillRequest;
constexpr auto kRollbackRequest =
    record<Rollback>("RollbackVundSkillRequest", field("binary", &Rollback::binary), field("scope", &Rollback::scope),
                     field("projectPath", &Rollback::project_path), field("folderName", &Rollback::folder_name));

using Install = InstallBuiltinDevelopmentSkillRequest;
constexpr auto kInstallRequest =
    record<Install>("InstallBuiltinDevelopmentSkillRequest", field("binary", &Install::binary),
                    field("scope", &Install::scope), field("projectPath", &Install::project_path));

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

const Command kCommands[] = {
    {.name = "import_skills",
     .args = request_of<kImportRequest>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .handler = handle_import},
    {.name = "install_builtin_development_skill",
     .args = request_of<kInstallRequest>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .handler = handle_install},
    {.name = "list_vund_skills",
     .args = request_of<kListRequest>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .handler = handle_list_vund},
    {.name = "list_external_skills",
     .args = request_of<kListRequest>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .handler = handle_list_external},
    {.name = "prepare_builtin_hadro_skill_pack",
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .handler = handle_prepare_pack},
    {.name = "preview_skill_import",
     .args = request_of<kPreviewRequest>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .handler = handle_preview},
    {.name = "rollback_vund_skill",
     .args = request_of<kRollbackRequest>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .handler = handle_rollback},
    {.name = "set_vund_skill_enabled",
     .args = request_of<kSetEnabledRequest>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS,
     .handler = handle_set_enabled},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::skills
