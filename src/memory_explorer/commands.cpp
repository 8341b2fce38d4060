/*
 * Connects the memory explorer's functions to the command table: argument structs describe the
 * wire fields, thin handlers pass the decoded values on, and kCommands pairs handlers with their
 * argument and result records. Four handlers call their blocking function directly. The status and
 * project handlers instead use the call's executor, and the project one reads the catalog before
 * it queues its memory work. Errors from the underlying functions are returned as they are.
 */
#include "memory_explorer/commands.h"

#include "catalog/runner.h"
#include "memory_explorer/files/files.h"
#include "memory_explorer/projects.h"
#include "memory_explorer/status.h"
#include "memory_explorer/timeline/timeline.h"

namespace tarvo::memory_explorer {

namespace {

struct BinaryArgs {
  std::optional<std::string> binary;
};
constexpr auto kBinaryArgs = arguments<BinaryArgs>(field("binary", &BinaryArgs::binary));

// The wire object is flat while the function wants a request struct; via() writes query, offset
// and limit straight into the nested request, so the handler has nothing to copy field by field.
struct ProjectsArgs {
  std::optional<std::string> binary;
  MemoryProjectRequest request;
};
using PR = MemoryProjectRequest;
// These strings are the names callers send. Renaming a C++ member is harmless to them, but
// changing a string here breaks the callers.
constexpr auto kProjectsArgs = arguments<ProjectsArgs>(
    field("binary", &ProjectsArgs::binary), field("query", via(&ProjectsArgs::request, &PR::query)),
    field("offset", via(&ProjectsArgs::request, &PR::offset)), field("limit", via(&ProjectsArgs::request, &PR::limit)));

// Offset and limit stay optional down to list_memory_files_blocking, so an absent value reaches it
// as absent and not as 0.
struct FilesArgs {
  std::optional<std::string> binary;
  std::string project_id;
  std::optional<uint32_t> offset;
  std::optional<uint32_t> limit;
};
constexpr auto kFilesArgs =
    arguments<FilesArgs>(field("binary", &FilesArgs::binary), field("projectId", &FilesArgs::project_id),
                         field("offset", &FilesArgs::offset), field("limit", &FilesArgs::limit));

struct FileArgs {
  std::optional<std::string> binary;
  std::string project_id;
  std::string relative_path;
};
constexpr auto kFileArgs =
    arguments<FileArgs>(field("binary", &FileArgs::binary), field("projectId", &FileArgs::project_id),
                        field("relativePath", &FileArgs::relative_path));

// Same flattening as ProjectsArgs: the five fields beside binary land in the request, which is
// handed on whole.
struct TimelineArgs {
  std::optional<std::string> binary;
  MemoryTimelineRequest request;
};
using TR = MemoryTimelineRequest;
// The two "before" fields are bound separately, and the handler passes them on as decoded without
// comparing them.
constexpr auto kTimelineArgs = arguments<TimelineArgs>(
    field("binary", &TimelineArgs::binary), field("projectId", via(&TimelineArgs::request, &TR::project_id)),
    field("beforeSourceUpdatedAt", via(&TimelineArgs::request, &TR::before_source_updated_at)),
    field("beforeThreadId", via(&TimelineArgs::request, &TR::before_thread_id)),
    field("limit", via(&TimelineArgs::request, &TR::limit)),
    field("includePreview", via(&TimelineArgs::request, &TR::include_preview)));

struct RecordArgs {
  std::optional<std::string> binary;
  std::string project_id;
  std::string thread_id;
};
constexpr auto kRecordArgs =
    arguments<RecordArgs>(field("binary", &RecordArgs::binary), field("projectId", &RecordArgs::project_id),
                          field("threadId", &RecordArgs::thread_id));

// Never an error of its own: a job that cannot be joined is a status too.
Result<MemoryExplorerStatus> get_memory_explorer_status_command(Call& call, const BinaryArgs& a) {
  return get_memory_explorer_status(a.binary, call.executor());
}

// The catalog first, under its lock, then the memory work without it.
Result<MemoryProjectPage> list_memory_projects(Call& call, const ProjectsArgs& a) {
  // A catalog failure returns here, before any memory work is queued. The project list comes back
  // as a plain vector, so the next step needs nothing more from the catalog state.
  auto catalog = TRY(catalog::run_catalog_blocking<std::vector<MemoryExplorerProject>>(
      call.state<catalog::CatalogState>(), memory_explorer_projects));
  // The job owns what it uses: binary and request are copied and the project list is moved in.
  // Capturing the argument struct by reference would tie the job to the lifetime of this call's
  // arguments.
  return call.executor().run([binary = a.binary, catalog = std::move(catalog), request = a.request] {
    return list_memory_projects_blocking(binary, catalog, request);
  });
}

// The unnamed Call shows that this handler needs neither executor nor state; its table row
// accordingly sets neither staged nor state. The three handlers below follow the same pattern.
Result<MemoryFilePage> list_memory_files(Call&, const FilesArgs& a) {
  return list_memory_files_blocking(a.binary, a.project_id, a.offset, a.limit);
}

Result<MemoryFileContent> read_memory_file(Call&, const FileArgs& a) {
  return read_memory_file_blocking(a.binary, a.project_id, a.relative_path);
}

Result<MemoryTimelinePage> list_memory_timeline(Call&, const TimelineArgs& a) {
  return list_memory_timeline_blocking(a.binary, a.request);
}

Result<MemoryTimelineDetail> read_memory_timeline_record(Call&, const RecordArgs& a) {
  return read_memory_timeline_record_blocking(a.binary, a.project_id, a.thread_id);
}

// The two rows marked staged are those whose handlers run work through call.executor(). The state
// entry on list_memory_projects goes with its call.state<CatalogState>(); a handler that starts
// using either needs its row changed as well. The template arguments of wire must name the records
// of that handler's own argument and result types.
const Command kCommands[] = {
    {.name = "get_memory_explorer_status",
     .wire = wire<get_memory_explorer_status_command, kBinaryArgs, kMemoryExplorerStatus>,
     .exec = ExecClass::plain,
     .staged = true},
    {.name = "list_memory_projects",
     .wire = wire<list_memory_projects, kProjectsArgs, kMemoryProjectPage>,
     .exec = ExecClass::plain,
     .state = StateId::catalog,
     .staged = true},
    {.name = "list_memory_files", .wire = wire<list_memory_files, kFilesArgs, kMemoryFilePage>, .exec = ExecClass::plain},
    {.name = "read_memory_file", .wire = wire<read_memory_file, kFileArgs, kMemoryFileContent>, .exec = ExecClass::plain},
    {.name = "list_memory_timeline",
     .wire = wire<list_memory_timeline, kTimelineArgs, kMemoryTimelinePage>,
     .exec = ExecClass::plain},
    {.name = "read_memory_timeline_record",
     .wire = wire<read_memory_timeline_record, kRecordArgs, kMemoryTimelineDetail>,
     .exec = ExecClass::plain},
};

}  // namespace

// The span points at the static table, so it stays valid after the call and callers need not copy
// the rows.
std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::memory_explorer
