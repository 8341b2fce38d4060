/*
 * Binds each skill command's name to the blocking function that does the work. A request is
 * decoded by the record description of its type, passed to a thin handler, and the handler's
 * Result goes back through the description of the answer, so an error from the blocking function
 * leaves here unchanged. The handlers keep no state and take no lock themselves: running one at a
 * time rests wholly on the exec and lock values in the table, which is what commands() gives out.
 */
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
// Each string is the key on the wire and each pointer the member it fills, as projectPath fills
// project_path. The pairing is made by hand, so renaming a member leaves the wire as it was, while
// changing a string changes what callers have to send. Two commands share this description, so a
// key added for one is added for both.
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

// The entry descriptions cover one element, while the listing handlers answer vectors; these wrap
// them so that wire has a description of the whole answer.
constexpr auto kVundSkillEntries = list_of(kVundSkillEntry);
constexpr auto kExternalSkillEntries = list_of(kExternalSkillEntry);

// The registry runs each handler under SKILL_OPERATIONS on the blocking pool.
Result<std::vector<VundSkillEntry>> handle_list_vund(Call&, const List& r) { return list_vund_skills_blocking(r); }
// Takes the same request as list_vund_skills but passes on the project path alone; the binary sent
// with it has no effect on this listing.
Result<std::vector<ExternalSkillEntry>> handle_list_external(Call&, const List& r) {
  return list_external_skills_blocking(r.project_path);
}
Result<std::string> handle_set_enabled(Call&, const SetEnabled& r) { return set_vund_skill_enabled_blocking(r); }
Result<SkillImportPreview> handle_preview(Call&, const Preview& r) { return preview_skill_import_blocking(r); }
Result<ImportSkillsResult> handle_import(Call&, const Import& r) { return import_skills_blocking(r); }
Result<RollbackVundSkillResult> handle_rollback(Call&, const Rollback& r) { return rollback_vund_skill_blocking(r); }
Result<InstallBuiltinDevelopmentSkillResult> handle_install(Call&, const Install& r) {
  return install_builtin_development_skill_blocking(r);
}
// The one handler without a request: it takes only the Call, so its wire entry below names a
// single description, that of the answer.
Result<PreparedBuiltinSkillPack> handle_prepare_pack(Call&) { return prepare_builtin_hadro_skill_pack_blocking(); }

// The descriptions after the handler in wire follow its signature: request, then answer. With one
// description, which it is depends on the handler: for prepare_builtin_hadro_skill_pack it is the
// answer, as there is no request; for set_vund_skill_enabled it is the request, as the answer is a
// plain string. The listings and the preview hold SKILL_OPERATIONS too, so that none of them runs
// halfway through an import, a rollback or a switch made from this table. A new entry that touches
// skill folders needs the same lock.
const Command kCommands[] = {
    {.name = "import_skills",
     .wire = wire<handle_import, kImportRequest, kImportSkillsResult>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS},
    {.name = "install_builtin_development_skill",
     .wire = wire<handle_install, kInstallRequest, kInstallBuiltinDevelopmentSkillResult>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS},
    {.name = "list_vund_skills",
     .wire = wire<handle_list_vund, kListRequest, kVundSkillEntries>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS},
    {.name = "list_external_skills",
     .wire = wire<handle_list_external, kListRequest, kExternalSkillEntries>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS},
    {.name = "prepare_builtin_hadro_skill_pack",
     .wire = wire<handle_prepare_pack, kPreparedBuiltinSkillPack>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS},
    {.name = "preview_skill_import",
     .wire = wire<handle_preview, kPreviewRequest, kSkillImportPreview>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS},
    {.name = "rollback_vund_skill",
     .wire = wire<handle_rollback, kRollbackRequest, kRollbackVundSkillResult>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS},
    {.name = "set_vund_skill_enabled",
     .wire = wire<handle_set_enabled, kSetEnabledRequest>,
     .exec = ExecClass::serial,
     .lock = &SKILL_OPERATIONS},
};

}  // namespace

// The span points into the constant table above, which lives as long as the program, so callers
// may keep it without copying.
std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::skills
