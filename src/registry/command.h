// Command declarations, handlers and the decoded call a handler reads.
//
// Each module declares its commands once, beside their handlers, and exports
// them as a span; lib/commands.cpp gathers the spans and the registry checks
// every declaration against the command manifest (registry/manifest.h).
// Parameters are declared with registry/record.h, each key bound to the
// member it fills, so a key is written once:
//
//   struct FileArgs { std::string root; std::optional<std::string> relative_path; };
//   constexpr auto kFileArgs = arguments<FileArgs>(
//       field("root", &FileArgs::root), field("relativePath", &FileArgs::relative_path));
//   constexpr auto kListRequest = record<ListRequest>("ListCheckpointsRequest", ...);
//
//   const Command kCommands[] = {
//       {.name = "list_project_files", .args = args_of<kFileArgs>, .exec = ExecClass::own_task,
//        .join_failure_prefix = "...", .handler = handle_list},        // call.args<FileArgs>()
//       {.name = "list_turn_checkpoints", .args = request_of<kListRequest>, .exec = ExecClass::serial,
//        .lock = &CHECKPOINT_OPERATIONS, .handler = handle_list},    // call.record<ListRequest>()
//   };
//   std::span<const Command> commands() { return kCommands; }
//
// The registry decodes the parameters in declared order, then runs the
// handler in the declared execution class: on the delivering thread
// (`quick`, `async`), as one job on the blocking pool (`plain`), under the
// named operation lock (`serial`), under the catalog lock (`catalog`) or as
// a blocking task with its own join-failure text (`own_task`). A `staged`
// handler runs on the command's task instead and hands its blocking part to
// call.executor(), which applies the same class, lock and prefix (a first
// step that must not queue behind the pool, or a clean-up after the job).
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "background/executor.h"
#include "registry/app.h"
#include "registry/decode.h"
#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo {

enum class ExecClass : uint8_t { quick, async, plain, serial, catalog, own_task };

class Call;

using Handler = Result<Json> (*)(Call& call);
// Decodes a call's JSON argument object into the handler's value; fails
// with "invalid args `key` for command `name`: detail".
using ArgsDecoder = Result<std::any> (*)(const Json& body, bool raw_bytes, std::string_view command);

// A command's parameters as the registry and --describe see them.
struct ArgsSpec {
  std::span<const FieldInfo> params{};
  ArgsDecoder decode = nullptr;  // null: no parameters, any body is accepted
};

template <const auto& A>
Result<std::any> decode_arguments(const Json& body, bool raw_bytes, std::string_view command) {
  auto decoded = A.decode(body, raw_bytes, command);
  if (!decoded) return fail(std::move(decoded).error());
  return std::any(std::move(*decoded));
}

// The parameters declared by `arguments<A>(...)`; the handler reads call.args<A>().
template <const auto& A>
inline constexpr ArgsSpec args_of{A.fields(), &decode_arguments<A>};

template <const auto& R>
inline constexpr FieldInfo kRequestParam[] = {{"request", FieldKind::record, Presence::required, R.info()}};

template <const auto& R>
Result<std::any> decode_request(const Json& body, bool raw_bytes, std::string_view command) {
  std::any out;
  TRYV(decode_params(kRequestParam<R>, body, raw_bytes, command, [&](size_t, const Json& value) -> Status {
    out = TRY(R.decode(value));
    return {};
  }));
  return out;
}

// One required parameter `request` holding the record R; the handler reads
// call.record<T>().
template <const auto& R>
inline constexpr ArgsSpec request_of{kRequestParam<R>, &decode_request<R>};

struct Command {
  std::string_view name;
  ArgsSpec args{};
  ExecClass exec = ExecClass::plain;
  background::OperationLock* lock = nullptr;  // `serial`: the family's lock
  std::optional<StateId> state{};             // the shared state object lent to the call
  // `own_task`: the text put before the runtime's description of a failed
  // task (empty: the description alone).
  std::string_view join_failure_prefix{};
  Handler handler = nullptr;
  bool staged = false;  // the handler runs its blocking part through call.executor()
};

// The executor a command's declaration asks for (`plain`, `serial` or
// `own_task`; the others never reach the blocking pool through it).
background::Executor executor_of(const Command& command);

// One decoded call: the application handle, the command and its decoded
// arguments. The registry has already checked each argument's kind and
// presence; reading them as another type is a programming error.
class Call {
 public:
  Call(AppHandle app, const Command& command, std::any args = {})
      : app_(std::move(app)), command_(&command), args_(std::move(args)) {}

  const AppHandle& app() const { return app_; }
  const Command& command() const { return *command_; }
  std::string_view name() const { return command_->name; }

  template <class T>
  T& state() const {
    return *app_.state<T>();
  }
  template <class T>
  std::shared_ptr<T> state_ptr() const {
    return app_.state<T>();
  }

  // The arguments declared with args_of<...>.
  template <class T>
  const T& args() const {
    return std::any_cast<const T&>(args_);
  }
  // The record declared with request_of<...>.
  template <class T>
  const T& record() const {
    return std::any_cast<const T&>(args_);
  }

  // Runs blocking work in the command's declared class, lock and prefix.
  background::Executor executor() const { return executor_of(*command_); }

 private:
  AppHandle app_;
  const Command* command_;
  std::any args_;
};

}  // namespace tarvo
