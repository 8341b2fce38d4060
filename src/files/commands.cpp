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

struct RootArgs {
  std::string root;
};
constexpr auto kRootArgs = arguments<RootArgs>(field("root", &RootArgs::root));

// A folder below the root, or the root itself.
struct FolderArgs {
  std::string root;
  std::optional<std::string> relative_path;
};
constexpr auto kFolderArgs =
    arguments<FolderArgs>(field("root", &FolderArgs::root), field("relativePath", &FolderArgs::relative_path));

struct EntryArgs {
  std::string root;
  std::string relative_path;
};
constexpr auto kEntryArgs =
    arguments<EntryArgs>(field("root", &EntryArgs::root), field("relativePath", &EntryArgs::relative_path));

struct WriteArgs {
  std::string root;
  std::string relative_path;
  std::string text;
};
constexpr auto kWriteArgs = arguments<WriteArgs>(field("root", &WriteArgs::root),
                                                 field("relativePath", &WriteArgs::relative_path),
                                                 field("text", &WriteArgs::text));

struct RenameArgs {
  std::string root;
  std::string relative_path;
  std::string new_name;
};
constexpr auto kRenameArgs = arguments<RenameArgs>(field("root", &RenameArgs::root),
                                                   field("relativePath", &RenameArgs::relative_path),
                                                   field("newName", &RenameArgs::new_name));

struct DeleteArgs {
  std::string root;
  std::string relative_path;
  std::optional<bool> recursive;
};
constexpr auto kDeleteArgs = arguments<DeleteArgs>(field("root", &DeleteArgs::root),
                                                   field("relativePath", &DeleteArgs::relative_path),
                                                   field("recursive", &DeleteArgs::recursive));

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

Result<Json> handle_list(Call& call) {
  const auto& a = call.args<FolderArgs>();
  return list_project_files(a.root, view_of(a.relative_path));
}

Result<Json> handle_read(Call& call) {
  const auto& a = call.args<EntryArgs>();
  return read_project_file(a.root, a.relative_path);
}

Result<Json> handle_write(Call& call) {
  const auto& a = call.args<WriteArgs>();
  return done(write_project_file(a.root, a.relative_path, a.text));
}

Result<Json> handle_rename(Call& call) {
  const auto& a = call.args<RenameArgs>();
  return done(rename_project_entry(a.root, a.relative_path, a.new_name));
}

Result<Json> handle_delete(Call& call) {
  const auto& a = call.args<DeleteArgs>();
  return done(delete_project_entry(a.root, a.relative_path, a.recursive.value_or(false)));
}

Result<Json> handle_open_file(Call& call) {
  const auto& a = call.args<EntryArgs>();
  return done(open_project_file(a.root, a.relative_path));
}

Result<Json> handle_open_location(Call& call) {
  const auto& a = call.args<FolderArgs>();
  return done(open_project_location(a.root, view_of(a.relative_path)));
}

Result<Json> handle_git_context(Call& call) { return get_git_context_blocking(call.args<RootArgs>().root); }

const Command kCommands[] = {
    {.name = "list_project_files",
     .args = args_of<kFolderArgs>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível listar os arquivos em segundo plano: ",
     .handler = handle_list},
    {.name = "read_project_file",
     .args = args_of<kEntryArgs>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível ler o arquivo em segundo plano: ",
     .handler = handle_read},
    {.name = "write_project_file",
     .args = args_of<kWriteArgs>,
     .exec = ExecClass::plain,
     .handler = handle_write},
    {.name = "rename_project_entry",
     .args = args_of<kRenameArgs>,
     .exec = ExecClass::plain,
     .handler = handle_rename},
    {.name = "delete_project_entry",
     .args = args_of<kDeleteArgs>,
     .exec = ExecClass::plain,
     .handler = handle_delete},
    {.name = "open_project_file",
     .args = args_of<kEntryArgs>,
     .exec = ExecClass::plain,
     .handler = handle_open_file},
    {.name = "open_project_location",
     .args = args_of<kFolderArgs>,
     .exec = ExecClass::plain,
     .handler = handle_open_location},
    {.name = "get_git_context",
     .args = args_of<kRootArgs>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível consultar o contexto Git: ",
     .handler = handle_git_context},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::files
