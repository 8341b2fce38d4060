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

// The registry runs each handler on the blocking pool under
// PIPELINE_OPERATIONS, reads included.
Result<Json> handle_list(Call& call) { return list_pipeline_programs_blocking(call.record<Scoped>()); }
Result<Json> handle_remove(Call& call) { return remove_pipeline_program_blocking(call.record<Remove>()); }
Result<Json> handle_preview(Call& call) { return preview_pipeline_import_blocking(call.record<Preview>()); }
Result<Json> handle_import(Call& call) { return import_pipeline_program_blocking(call.record<Import>()); }

const Command kCommands[] = {
    {.name = "import_pipeline_program",
     .args = request_of<kImportRequest>,
     .exec = ExecClass::serial,
     .lock = &PIPELINE_OPERATIONS,
     .handler = handle_import},
    {.name = "list_pipeline_programs",
     .args = request_of<kScopedRequest>,
     .exec = ExecClass::serial,
     .lock = &PIPELINE_OPERATIONS,
     .handler = handle_list},
    {.name = "preview_pipeline_import",
     .args = request_of<kPreviewRequest>,
     .exec = ExecClass::serial,
     .lock = &PIPELINE_OPERATIONS,
     .handler = handle_preview},
    {.name = "remove_pipeline_program",
     .args = request_of<kRemoveRequest>,
     .exec = ExecClass::serial,
     .lock = &PIPELINE_OPERATIONS,
     .handler = handle_remove},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::pipelines
