/*
 * Connects five command names to the checkpoint operations. Each row of the table joins a handler
 * with the record that describes its arguments and the one that describes its result. A handler
 * receives the filled request struct, asks the app for the data folder and passes both to one
 * operation, whose result or failure it returns unchanged. The handlers keep no state between
 * calls; what the rows share is the operation lock that the serial ones name.
 */
#include "checkpoints/commands.h"

#include "checkpoints/capture.h"
#include "checkpoints/inspect.h"
#include "checkpoints/operations.h"
#include "checkpoints/restore.h"

namespace tarvo::checkpoints {

namespace {

struct ListRequest {
  std::string project_path;
  std::optional<std::string> session_id;
};

struct CheckpointRequest {
  std::string project_path;
  std::string checkpoint_id;
};

struct FileRequest {
  std::string project_path;
  std::string checkpoint_id;
  std::string path;
};

// An absent list and an empty one are different values, and handle_restore hands that difference
// on to restore_in.
struct RestoreRequest {
  std::string project_path;
  std::string checkpoint_id;
  std::optional<std::vector<std::string>> paths;
};

// The two fields that may be left off have to stay last, since the short array form drops them
// from the end. Without them the label is empty and expires_at unset, so the capture uses its
// default label and its full budget.
constexpr auto kCreateRequest = record<CaptureRequest>("CreateCheckpointRequest",
                                                       field("projectPath", &CaptureRequest::project_path),
                                                       field("sessionId", &CaptureRequest::session_id),
                                                       defaulted("label", &CaptureRequest::label),
                                                       field("expiresAt", &CaptureRequest::expires_at))
                                      .shortest_array(2);  // label and expiresAt may be left off
constexpr auto kListRequest = record<ListRequest>("ListCheckpointsRequest",
                                                  field("projectPath", &ListRequest::project_path),
                                                  field("sessionId", &ListRequest::session_id));
constexpr auto kCheckpointRequest = record<CheckpointRequest>(
    "CheckpointRequest", field("projectPath", &CheckpointRequest::project_path),
    field("checkpointId", &CheckpointRequest::checkpoint_id));
constexpr auto kFileRequest = record<FileRequest>("CheckpointFileRequest",
                                                  field("projectPath", &FileRequest::project_path),
                                                  field("checkpointId", &FileRequest::checkpoint_id),
                                                  field("path", &FileRequest::path));
constexpr auto kRestoreRequest = record<RestoreRequest>("RestoreCheckpointRequest",
                                                        field("projectPath", &RestoreRequest::project_path),
                                                        field("checkpointId", &RestoreRequest::checkpoint_id),
                                                        field("paths", &RestoreRequest::paths));

constexpr auto kTurnCheckpoints = list_of(kTurnCheckpoint);

// Capture runs on the plain executor (it only tries the operation lock
// itself); the others run under CHECKPOINT_OPERATIONS.
Result<TurnCheckpoint> handle_create(Call& call, const CaptureRequest& args) {
  const auto dir = TRY(call.app().paths().data());
  // The options keep their defaults: the system clock and a 15 s budget, cut when expires_at is
  // closer. With 10 s left the capture gets 9 s; with one second or less it fails as expired.
  return create_turn_checkpoint(dir, args);
}

Result<std::vector<TurnCheckpoint>> handle_list(Call& call, const ListRequest& r) {
  const auto dir = TRY(call.app().paths().data());
  return list_in(dir, r.project_path, r.session_id);
}

Result<CheckpointDiff> handle_diff(Call& call, const CheckpointRequest& r) {
  const auto dir = TRY(call.app().paths().data());
  return diff_in(dir, r.project_path, r.checkpoint_id);
}

Result<CheckpointFile> handle_read(Call& call, const FileRequest& r) {
  const auto dir = TRY(call.app().paths().data());
  return read_file_in(dir, r.project_path, r.checkpoint_id, r.path);
}

Result<CheckpointRestore> handle_restore(Call& call, const RestoreRequest& r) {
  const auto dir = TRY(call.app().paths().data());
  return restore_in(dir, r.project_path, r.checkpoint_id, r.paths);
}

// The create row names no lock because create_turn_checkpoint tries the same mutex itself; waiting
// for it here would queue a capture behind a long restore instead of answering busy at once.
const Command kCommands[] = {
    {.name = "create_turn_checkpoint",
     .wire = wire<handle_create, kCreateRequest, kTurnCheckpoint>,
     .exec = ExecClass::plain},
    {.name = "list_turn_checkpoints",
     .wire = wire<handle_list, kListRequest, kTurnCheckpoints>,
     .exec = ExecClass::serial,
     .lock = &CHECKPOINT_OPERATIONS},
    {.name = "diff_turn_checkpoint",
     .wire = wire<handle_diff, kCheckpointRequest, kCheckpointDiff>,
     .exec = ExecClass::serial,
     .lock = &CHECKPOINT_OPERATIONS},
    {.name = "read_turn_checkpoint_file",
     .wire = wire<handle_read, kFileRequest, kCheckpointFile>,
     .exec = ExecClass::serial,
     .lock = &CHECKPOINT_OPERATIONS},
    {.name = "restore_turn_checkpoint",
     .wire = wire<handle_restore, kRestoreRequest, kCheckpointRestore>,
     .exec = ExecClass::serial,
     .lock = &CHECKPOINT_OPERATIONS},
};

}  // namespace

// The span views an array with static storage, so callers may keep it for the life of the program.
std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::checkpoints
