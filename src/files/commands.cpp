#include "files/commands.h"

#include "files/edits.h"
#include "files/git_context.h"
#include "files/openers.h"
#include "files/preview.h"
#include "files/tree.h"

namespace tarvo::files {

namespace {

Result<Json> done(Status status) {
  if (!status) return fail(std::move(status).error());
  return Json(nullptr);
}

Result<Json> handle_list(Call& call) {
  const auto relative = call.opt_text("relativePath");
  return list_project_files(call.text("root"), relative ? std::optional<std::string_view>(*relative) : std::nullopt);
}

Result<Json> handle_read(Call& call) { return read_project_file(call.text("root"), call.text("relativePath")); }

Result<Json> handle_write(Call& call) {
  return done(write_project_file(call.text("root"), call.text("relativePath"), call.text("text")));
}

Result<Json> handle_rename(Call& call) {
  return done(rename_project_entry(call.text("root"), call.text("relativePath"), call.text("newName")));
}

Result<Json> handle_delete(Call& call) {
  return done(delete_project_entry(call.text("root"), call.text("relativePath"),
                                   call.opt_boolean("recursive").value_or(false)));
}

Result<Json> handle_open_file(Call& call) {
  return done(open_project_file(call.text("root"), call.text("relativePath")));
}

Result<Json> handle_open_location(Call& call) {
  const auto relative = call.opt_text("relativePath");
  return done(
      open_project_location(call.text("root"), relative ? std::optional<std::string_view>(*relative) : std::nullopt));
}

Result<Json> handle_git_context(Call& call) { return get_git_context_blocking(call.text("root")); }

const Command kCommands[] = {
    {.name = "list_project_files",
     .params = {{"root"}, {"relativePath", ParamKind::text, true}},
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível listar os arquivos em segundo plano: ",
     .handler = handle_list},
    {.name = "read_project_file",
     .params = {{"root"}, {"relativePath"}},
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível ler o arquivo em segundo plano: ",
     .handler = handle_read},
    {.name = "write_project_file",
     .params = {{"root"}, {"relativePath"}, {"text"}},
     .exec = ExecClass::plain,
     .handler = handle_write},
    {.name = "rename_project_entry",
     .params = {{"root"}, {"relativePath"}, {"newName"}},
     .exec = ExecClass::plain,
     .handler = handle_rename},
    {.name = "delete_project_entry",
     .params = {{"root"}, {"relativePath"}, {"recursive", ParamKind::boolean, true}},
     .exec = ExecClass::plain,
     .handler = handle_delete},
    {.name = "open_project_file",
     .params = {{"root"}, {"relativePath"}},
     .exec = ExecClass::plain,
     .handler = handle_open_file},
    {.name = "open_project_location",
     .params = {{"root"}, {"relativePath", ParamKind::text, true}},
     .exec = ExecClass::plain,
     .handler = handle_open_location},
    {.name = "get_git_context",
     .params = {{"root"}},
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível consultar o contexto Git: ",
     .handler = handle_git_context},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::files
