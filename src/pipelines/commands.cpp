/*
 * Binds the four pipeline commands to the blocking functions of the store and the importer. Each
 * table entry pairs a handler with the record that decodes its request and, where the answer is
 * structured, the record that encodes it; the handlers only forward. All four entries are serial
 * and name the same lock, so a listing or a preview does not overlap an import or a removal run
 * through this table.
 */
#include "pipelines/commands.h"

#include "pipelines/import.h"
#include "pipelines/store.h"

namespace tarvo::pipelines {

namespace {

using Scoped = PipelineScopedRequest;
// Also read as an array of exactly [binary, scope, projectPath].
constexpr auto kScopedRequest =
    record<Scoped>("PipelineScopedRequest", field("binary", &Scoped::binary), field("scope", &Scoped::scope),
                   field("projectPath", &Scoped::project_path));

using Remove = RemovePipelineProgramRequest;
// The scope fields sit beside `programId` in the request, not in an object of their own; `via`
// reaches through `target` to fill them. A field added to the scoped request has to be added here
// and in the next two records as well, or these commands will not read it.
constexpr auto kRemoveRequest = record<Remove>(
    "RemovePipelineProgramRequest", field("binary", via(&Remove::target, &Scoped::binary)),
    field("scope", via(&Remove::target, &Scoped::scope)),
    field("projectPath", via(&Remove::target, &Scoped::project_path)), field("programId", &Remove::program_id));

using Preview = PreviewPipelineImportRequest;
constexpr auto kPreviewRequest = record<Preview>(
    "PreviewPipelineImportRequest", field("binary", via(&Preview::target, &Scoped::binary)),
    field("scope", via(&Preview::target, &Scoped::scope)),
    field("projectPath", via(&Preview::target, &Scoped::project_path)), field("sourcePath", &Preview::source_path));

using Import = ImportPipelineProgramRequest;
constexpr auto kImportRequest = record<Import>(
    "ImportPipelineProgramRequest", field("binary", via(&Import::target, &Scoped::binary)),
    field("scope", via(&Import::target, &Scoped::scope)),
    field("projectPath", via(&Import::target, &Scoped::project_path)), field("sourcePath", &Import::source_path),
    field("expectedSourceHash", &Import::expected_source_hash));

constexpr auto kProgramEntries = list_of(kPipelineProgramEntry);

// The registry runs each handler on the blocking pool under
// PIPELINE_OPERATIONS, reads included.
Result<std::vector<PipelineProgramEntry>> handle_list(Call&, const Scoped& r) {
  return list_pipeline_programs_blocking(r);
}
Result<std::string> handle_remove(Call&, const Remove& r) { return remove_pipeline_program_blocking(r); }
Result<PipelineImportPreview> handle_preview(Call&, const Preview& r) { return preview_pipeline_import_blocking(r); }
Result<ImportPipelineProgramResult> handle_import(Call&, const Import& r) {
  return import_pipeline_program_blocking(r);
}

// Handler and records are template arguments, so a pair that does not fit is a matter for the
// compiler. Removal names no answer record: its handler returns a bare string.
const Command kCommands[] = {
    {.name = "import_pipeline_program",
     .wire = wire<handle_import, kImportRequest, kImportPipelineProgramResult>,
     .exec = ExecClass::serial,
     .lock = &PIPELINE_OPERATIONS},
    {.name = "list_pipeline_programs",
     .wire = wire<handle_list, kScopedRequest, kProgramEntries>,
     .exec = ExecClass::serial,
     .lock = &PIPELINE_OPERATIONS},
    {.name = "preview_pipeline_import",
     .wire = wire<handle_preview, kPreviewRequest, kPipelineImportPreview>,
     .exec = ExecClass::serial,
     .lock = &PIPELINE_OPERATIONS},
    {.name = "remove_pipeline_program",
     .wire = wire<handle_remove, kRemoveRequest>,
     .exec = ExecClass::serial,
     .lock = &PIPELINE_OPERATIONS},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::pipelines
