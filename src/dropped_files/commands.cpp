#include "dropped_files/commands.h"

#include "dropped_files/grants.h"
#include "dropped_files/read.h"

namespace tarvo::dropped_files {

namespace {

struct FileArgs {
  std::string path;
};
constexpr auto kFileArgs = arguments<FileArgs>(field("path", &FileArgs::path));

Result<Json> read_dropped_prompt_file(Call& call) {
  // The registry runs this row as a plain background job; the job keeps its
  // own reference to the grant table.
  auto grants = call.state_ptr<DroppedFileGrants>();
  if (!grants) return fail("Não foi possível validar o arquivo solto.");
  return read_dropped_prompt_file_blocking(call.args<FileArgs>().path, *grants);
}

const Command kCommands[] = {
    {.name = "read_dropped_prompt_file",
     .args = args_of<kFileArgs>,
     .exec = ExecClass::plain,
     .state = StateId::dropped_files,
     .handler = read_dropped_prompt_file},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::dropped_files
