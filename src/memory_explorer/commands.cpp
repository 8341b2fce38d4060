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

struct ProjectsArgs {
  std::optional<std::string> binary;
  MemoryProjectRequest request;
};
using PR = MemoryProjectRequest;
constexpr auto kProjectsArgs = arguments<ProjectsArgs>(
    field("binary", &ProjectsArgs::binary), field("query", via(&ProjectsArgs::request, &PR::query)),
    field("offset", via(&ProjectsArgs::request, &PR::offset)), field("limit", via(&ProjectsArgs::request, &PR::limit)));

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

struct TimelineArgs {
  std::optional<std::string> binary;
  MemoryTimelineRequest request;
};
using TR = MemoryTimelineRequest;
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

template <class T>
Result<Json> as_json(Result<T> value) {
  if (!value) return fail(std::move(value).error());
  return value->to_json();
}

// Never an error of its own: a job that cannot be joined is a status too.
Result<Json> get_memory_explorer_status_command(Call& call) {
  return get_memory_explorer_status(call.args<BinaryArgs>().binary, call.executor()).to_json();
}

// The catalog first, under its lock, then the memory work without it.
Result<Json> list_memory_projects(Call& call) {
  auto catalog = TRY(catalog::run_catalog_blocking<std::vector<MemoryExplorerProject>>(
      call.state<catalog::CatalogState>(), memory_explorer_projects));
  const auto& a = call.args<ProjectsArgs>();
  return call.executor().run([binary = a.binary, catalog = std::move(catalog), request = a.request] {
    return as_json(list_memory_projects_blocking(binary, catalog, request));
  });
}

Result<Json> list_memory_files(Call& call) {
  const auto& a = call.args<FilesArgs>();
  return as_json(list_memory_files_blocking(a.binary, a.project_id, a.offset, a.limit));
}

Result<Json> read_memory_file(Call& call) {
  const auto& a = call.args<FileArgs>();
  return as_json(read_memory_file_blocking(a.binary, a.project_id, a.relative_path));
}

Result<Json> list_memory_timeline(Call& call) {
  const auto& a = call.args<TimelineArgs>();
  return as_json(list_memory_timeline_blocking(a.binary, a.request));
}

Result<Json> read_memory_timeline_record(Call& call) {
  const auto& a = call.args<RecordArgs>();
  return as_json(read_memory_timeline_record_blocking(a.binary, a.project_id, a.thread_id));
}

const Command kCommands[] = {
    {.name = "get_memory_explorer_status",
     .args = args_of<kBinaryArgs>,
     .exec = ExecClass::plain,
     .handler = get_memory_explorer_status_command,
     .staged = true},
    {.name = "list_memory_projects",
     .args = args_of<kProjectsArgs>,
     .exec = ExecClass::plain,
     .state = StateId::catalog,
     .handler = list_memory_projects,
     .staged = true},
    {.name = "list_memory_files",
     .args = args_of<kFilesArgs>,
     .exec = ExecClass::plain,
     .handler = list_memory_files},
    {.name = "read_memory_file",
     .args = args_of<kFileArgs>,
     .exec = ExecClass::plain,
     .handler = read_memory_file},
    {.name = "list_memory_timeline",
     .args = args_of<kTimelineArgs>,
     .exec = ExecClass::plain,
     .handler = list_memory_timeline},
    {.name = "read_memory_timeline_record",
     .args = args_of<kRecordArgs>,
     .exec = ExecClass::plain,
     .handler = read_memory_timeline_record},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::memory_explorer
