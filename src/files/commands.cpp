/*
 * Connects the command names the front end calls to the functions that do the file work. Each
 * table row names a handler and the descriptors that translate its arguments and, where it has
 * one, its result. The handlers hold no rules of their own: they ignore the Call, unpack the
 * arguments and pass on the answer, so path checks and limits belong to the functions they call.
 */
#include "files/commands.h"

#include "files/edits.h"
#include "files/git_context.h"
#include "files/openers.h"
#include "files/preview.h"
#include "files/tree.h"

namespace tarvo::files {

namespace {

struct RootArgs {
  std::string root;
};
// The quoted names are the wire format and the members are private to this code: a member can be
// renamed freely, a quoted name only together with its callers.
constexpr auto kRootArgs = arguments<RootArgs>(field("root", &RootArgs::root));

// A folder below the root, or the root itself.
struct FolderArgs {
  std::string root;
  // Absent stays distinct from an empty string all the way to the called function.
  std::optional<std::string> relative_path;
};
constexpr auto kFolderArgs =
    arguments<FolderArgs>(field("root", &FolderArgs::root), field("relativePath", &FolderArgs::relative_path));

// Unlike FolderArgs, the path is required here, as these commands act on one named entry.
struct EntryArgs {
  std::string root;
  std::string relative_path;
};
constexpr auto kEntryArgs =
    arguments<EntryArgs>(field("root", &EntryArgs::root), field("relativePath", &EntryArgs::relative_path));

// Without `expected` the save skips the comparison with the text on disk. An empty `expected` is
// still compared, and so demands that the file be empty.
struct WriteArgs {
  std::string root;
  std::string relative_path;
  std::string text;
  std::optional<std::string> expected;  // the text the save replaces
};
constexpr auto kWriteArgs = arguments<WriteArgs>(field("root", &WriteArgs::root),
                                                 field("relativePath", &WriteArgs::relative_path),
                                                 field("text", &WriteArgs::text),
                                                 field("expected", &WriteArgs::expected));

// `new_name` is passed on as typed; rename_project_entry trims it and refuses one that is not a
// plain name.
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

// The view borrows from the argument struct, so it is valid only while that struct lives; a
// temporary must not be passed here.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

Result<ProjectFileListing> handle_list(Call&, const FolderArgs& a) {
  return list_project_files(a.root, view_of(a.relative_path));
}

Result<ProjectFileData> handle_read(Call&, const EntryArgs& a) {
  return read_project_file(a.root, a.relative_path);
}

Status handle_write(Call&, const WriteArgs& a) {
  return write_project_file(a.root, a.relative_path, a.text, view_of(a.expected));
}

Status handle_rename(Call&, const RenameArgs& a) {
  return rename_project_entry(a.root, a.relative_path, a.new_name);
}

Status handle_delete(Call&, const DeleteArgs& a) {
  // A missing flag means false, the cautious choice: a folder with content is then refused rather
  // than emptied. For a file the flag makes no difference.
  return delete_project_entry(a.root, a.relative_path, a.recursive.value_or(false));
}

Status handle_open_file(Call&, const EntryArgs& a) {
  return open_project_file(a.root, a.relative_path);
}

Status handle_open_location(Call&, const FolderArgs& a) {
  return open_project_location(a.root, view_of(a.relative_path));
}

// Three outcomes stay apart: an error, success without a context, and success with one. That is
// why the row below uses the descriptor kMaybeGitContext.
Result<std::optional<GitContext>> handle_git_context(Call&, const RootArgs& a) { return get_git_context_blocking(a.root); }

// Rows whose handler returns Status give `wire` no result descriptor. The listing, reading and Git
// rows run as own_task and carry a prefix for a failed join; the plain rows have none. A new
// command needs its argument struct, descriptor, handler and a row here.
const Command kCommands[] = {
    {.name = "list_project_files",
     .wire = wire<handle_list, kFolderArgs, kProjectFileListing>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível listar os arquivos em segundo plano: "},
    {.name = "read_project_file",
     .wire = wire<handle_read, kEntryArgs, kProjectFileData>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível ler o arquivo em segundo plano: "},
    {.name = "write_project_file",
     .wire = wire<handle_write, kWriteArgs>,
     .exec = ExecClass::plain},
    {.name = "rename_project_entry",
     .wire = wire<handle_rename, kRenameArgs>,
     .exec = ExecClass::plain},
    {.name = "delete_project_entry",
     .wire = wire<handle_delete, kDeleteArgs>,
     .exec = ExecClass::plain},
    {.name = "open_project_file",
     .wire = wire<handle_open_file, kEntryArgs>,
     .exec = ExecClass::plain},
    {.name = "open_project_location",
     .wire = wire<handle_open_location, kFolderArgs>,
     .exec = ExecClass::plain},
    {.name = "get_git_context",
     .wire = wire<handle_git_context, kRootArgs, kMaybeGitContext>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível consultar o contexto Git: "},
};

}  // namespace

// The span points at the static table, so it stays valid for the whole run.
std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::files
