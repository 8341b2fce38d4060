#include "dropped_files/commands.h"

#include "dropped_files/events.h"
#include "dropped_files/grants.h"
#include "dropped_files/read.h"

namespace tarvo::dropped_files {

namespace {

struct FileArgs {
  std::string path;
};
constexpr auto kFileArgs = arguments<FileArgs>(field("path", &FileArgs::path));

Result<DroppedPromptFile> read_dropped_prompt_file(Call& call, const FileArgs& args) {
  // The registry runs this row as a plain background job; the job keeps its
  // own reference to the grant table.
  auto grants = call.state_ptr<DroppedFileGrants>();
  if (!grants) return fail("Não foi possível validar o arquivo solto.");
  return read_dropped_prompt_file_blocking(args.path, *grants);
}

const Command kCommands[] = {
    {.name = "read_dropped_prompt_file",
     .wire = wire<read_dropped_prompt_file, kFileArgs, kDroppedPromptFile>,
     .exec = ExecClass::plain,
     .state = StateId::dropped_files},
};

constexpr EventInfo kEvents[] = {kDragEnter.info(), kDragDrop.info(), kDragLeave.info()};

}  // namespace

std::span<const Command> commands() { return kCommands; }
std::span<const EventInfo> events() { return kEvents; }

}  // namespace tarvo::dropped_files
