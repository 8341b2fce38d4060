#include "checkpoints/commands.h"

#include "checkpoints/capture.h"
#include "checkpoints/inspect.h"
#include "checkpoints/operations.h"
#include "checkpoints/restore.h"
#include "registry/decode.h"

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

struct RestoreRequest {
  std::string project_path;
  std::string checkpoint_id;
  std::optional<std::vector<std::string>> paths;
};

constexpr FieldSpec kCreateFields[] = {
    {"projectPath", FieldKind::text, Presence::required},
    {"sessionId", FieldKind::text, Presence::optional},
    {"label", FieldKind::text, Presence::defaulted},
    {"expiresAt", FieldKind::i64, Presence::optional},
};
constexpr FieldSpec kListFields[] = {
    {"projectPath", FieldKind::text, Presence::required},
    {"sessionId", FieldKind::text, Presence::optional},
};
constexpr FieldSpec kCheckpointFields[] = {
    {"projectPath", FieldKind::text, Presence::required},
    {"checkpointId", FieldKind::text, Presence::required},
};
constexpr FieldSpec kFileFields[] = {
    {"projectPath", FieldKind::text, Presence::required},
    {"checkpointId", FieldKind::text, Presence::required},
    {"path", FieldKind::text, Presence::required},
};
constexpr FieldSpec kRestoreFields[] = {
    {"projectPath", FieldKind::text, Presence::required},
    {"checkpointId", FieldKind::text, Presence::required},
    {"paths", FieldKind::text_list, Presence::optional},
};

// The positional form of a capture request may leave out its trailing
// defaulted values (two to four elements); those become absent keys.
Result<std::any> decode_create(const Json& value) {
  Json shaped = value;
  if (value.is_array() && value.size() >= 2 && value.size() < std::size(kCreateFields)) {
    shaped = Json::object();
    for (size_t i = 0; i < value.size(); ++i) shaped[std::string(kCreateFields[i].name)] = value[i];
  }
  auto f = TRY(decode_record(shaped, "CreateCheckpointRequest", kCreateFields));
  CaptureRequest r;
  r.project_path = f.text("projectPath");
  r.session_id = f.opt_text("sessionId");
  r.label = f.opt_text("label").value_or("");
  r.expires_at = f.opt_i64("expiresAt");
  return std::any(std::move(r));
}

Result<std::any> decode_list(const Json& value) {
  auto f = TRY(decode_record(value, "ListCheckpointsRequest", kListFields));
  return std::any(ListRequest{f.text("projectPath"), f.opt_text("sessionId")});
}

Result<std::any> decode_checkpoint(const Json& value) {
  auto f = TRY(decode_record(value, "CheckpointRequest", kCheckpointFields));
  return std::any(CheckpointRequest{f.text("projectPath"), f.text("checkpointId")});
}

Result<std::any> decode_file(const Json& value) {
  auto f = TRY(decode_record(value, "CheckpointFileRequest", kFileFields));
  return std::any(FileRequest{f.text("projectPath"), f.text("checkpointId"), f.text("path")});
}

Result<std::any> decode_restore(const Json& value) {
  auto f = TRY(decode_record(value, "RestoreCheckpointRequest", kRestoreFields));
  return std::any(RestoreRequest{f.text("projectPath"), f.text("checkpointId"), f.opt_text_list("paths")});
}

// Capture runs on the plain executor (it only tries the operation lock
// itself); the others run under CHECKPOINT_OPERATIONS.
Result<Json> handle_create(Call& call) {
  const auto dir = TRY(call.app().paths().data());
  return checkpoint_json(TRY(create_turn_checkpoint(dir, call.record<CaptureRequest>())));
}

Result<Json> handle_list(Call& call) {
  const auto& r = call.record<ListRequest>();
  const auto dir = TRY(call.app().paths().data());
  Json out = Json::array();
  for (const auto& c : TRY(list_in(dir, r.project_path, r.session_id))) out.push_back(checkpoint_json(c));
  return out;
}

Result<Json> handle_diff(Call& call) {
  const auto& r = call.record<CheckpointRequest>();
  const auto dir = TRY(call.app().paths().data());
  return diff_json(TRY(diff_in(dir, r.project_path, r.checkpoint_id)));
}

Result<Json> handle_read(Call& call) {
  const auto& r = call.record<FileRequest>();
  const auto dir = TRY(call.app().paths().data());
  return file_json(TRY(read_file_in(dir, r.project_path, r.checkpoint_id, r.path)));
}

Result<Json> handle_restore(Call& call) {
  const auto& r = call.record<RestoreRequest>();
  const auto dir = TRY(call.app().paths().data());
  return restore_json(TRY(restore_in(dir, r.project_path, r.checkpoint_id, r.paths)));
}

const Command kCommands[] = {
    {.name = "create_turn_checkpoint",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::plain,
     .decoder = decode_create,
     .handler = handle_create},
    {.name = "list_turn_checkpoints",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::serial,
     .lock = &CHECKPOINT_OPERATIONS,
     .decoder = decode_list,
     .handler = handle_list},
    {.name = "diff_turn_checkpoint",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::serial,
     .lock = &CHECKPOINT_OPERATIONS,
     .decoder = decode_checkpoint,
     .handler = handle_diff},
    {.name = "read_turn_checkpoint_file",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::serial,
     .lock = &CHECKPOINT_OPERATIONS,
     .decoder = decode_file,
     .handler = handle_read},
    {.name = "restore_turn_checkpoint",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::serial,
     .lock = &CHECKPOINT_OPERATIONS,
     .decoder = decode_restore,
     .handler = handle_restore},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::checkpoints
