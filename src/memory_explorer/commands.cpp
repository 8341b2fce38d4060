#include "memory_explorer/commands.h"

#include "catalog/runner.h"
#include "memory_explorer/files/files.h"
#include "memory_explorer/projects.h"
#include "memory_explorer/status.h"
#include "memory_explorer/timeline/timeline.h"

namespace tarvo::memory_explorer {

namespace {

using PK = ParamKind;

template <class T>
Result<Json> as_json(Result<T> value) {
  if (!value) return fail(std::move(value).error());
  return value->to_json();
}

// Never an error of its own: a job that cannot be joined is a status too.
Result<Json> get_memory_explorer_status_command(Call& call) {
  return get_memory_explorer_status(call.opt_text("binary")).to_json();
}

// The catalog first, under its lock, then the memory work without it.
Result<Json> list_memory_projects(Call& call) {
  auto catalog = TRY(catalog::run_catalog_blocking<std::vector<MemoryExplorerProject>>(
      call.state<catalog::CatalogState>(), memory_explorer_projects));
  const MemoryProjectRequest request{call.opt_text("query"), call.opt_u32("offset"), call.opt_u32("limit")};
  return background::run([binary = call.opt_text("binary"), catalog = std::move(catalog), request] {
    return as_json(list_memory_projects_blocking(binary, catalog, request));
  });
}

Result<Json> list_memory_files(Call& call) {
  return as_json(list_memory_files_blocking(call.opt_text("binary"), call.text("projectId"), call.opt_u32("offset"),
                                            call.opt_u32("limit")));
}

Result<Json> read_memory_file(Call& call) {
  return as_json(read_memory_file_blocking(call.opt_text("binary"), call.text("projectId"), call.text("relativePath")));
}

Result<Json> list_memory_timeline(Call& call) {
  const MemoryTimelineRequest request{call.opt_text("projectId"), call.opt_i64("beforeSourceUpdatedAt"),
                                      call.opt_text("beforeThreadId"), call.opt_u32("limit"),
                                      call.opt_boolean("includePreview")};
  return as_json(list_memory_timeline_blocking(call.opt_text("binary"), request));
}

Result<Json> read_memory_timeline_record(Call& call) {
  return as_json(
      read_memory_timeline_record_blocking(call.opt_text("binary"), call.text("projectId"), call.text("threadId")));
}

const Command kCommands[] = {
    {.name = "get_memory_explorer_status",
     .params = {{"binary", PK::text, true}},
     .exec = ExecClass::plain,
     .handler = get_memory_explorer_status_command,
     .staged = true},
    {.name = "list_memory_projects",
     .params = {{"binary", PK::text, true}, {"query", PK::text, true}, {"offset", PK::u32, true},
                {"limit", PK::u32, true}},
     .exec = ExecClass::plain,
     .state = StateId::catalog,
     .handler = list_memory_projects,
     .staged = true},
    {.name = "list_memory_files",
     .params = {{"binary", PK::text, true}, {"projectId"}, {"offset", PK::u32, true}, {"limit", PK::u32, true}},
     .exec = ExecClass::plain,
     .handler = list_memory_files},
    {.name = "read_memory_file",
     .params = {{"binary", PK::text, true}, {"projectId"}, {"relativePath"}},
     .exec = ExecClass::plain,
     .handler = read_memory_file},
    {.name = "list_memory_timeline",
     .params = {{"binary", PK::text, true},
                {"projectId", PK::text, true},
                {"beforeSourceUpdatedAt", PK::i64, true},
                {"beforeThreadId", PK::text, true},
                {"limit", PK::u32, true},
                {"includePreview", PK::boolean, true}},
     .exec = ExecClass::plain,
     .handler = list_memory_timeline},
    {.name = "read_memory_timeline_record",
     .params = {{"binary", PK::text, true}, {"projectId"}, {"threadId"}},
     .exec = ExecClass::plain,
     .handler = read_memory_timeline_record},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::memory_explorer
