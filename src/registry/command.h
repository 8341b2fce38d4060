// Command declarations, handlers and the decoded call a handler reads.
//
// Each module declares its commands once, beside their handlers, and exports
// them as a span; lib/commands.cpp gathers the spans and the registry checks
// every declaration against the command manifest (registry/manifest.h):
//
//   const Command kCommands[] = {
//       {.name = "list_turn_checkpoints",
//        .params = {{"request", ParamKind::record}},
//        .exec = ExecClass::serial,
//        .lock = &CHECKPOINT_OPERATIONS,
//        .decoder = decode_list,
//        .handler = handle_list},
//   };
//   std::span<const Command> commands() { return kCommands; }
//
// The registry decodes the parameters in declared order, then runs the
// handler in the declared execution class: on the delivering thread
// (`quick`, `async`), as one job on the blocking pool (`plain`), under the
// named operation lock (`serial`), under the catalog lock (`catalog`) or as
// a blocking task with its own join-failure text (`own_task`). A `staged`
// handler runs on the command's task instead and hands its blocking part to
// the executor itself (a first step that must not queue behind the pool, or
// a clean-up after the job).
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "background/background.h"
#include "registry/app.h"
#include "registry/decode.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo {

enum class ParamKind : uint8_t { text, boolean, u64, u32, i64, text_list, json_value, record };

struct Param {
  std::string_view key;
  ParamKind kind = ParamKind::text;
  bool optional = false;
};

// A command's JSON parameters in declared order (at most seven).
class Params {
 public:
  static constexpr size_t kMax = 7;
  constexpr Params() = default;
  constexpr Params(std::initializer_list<Param> list) {
    for (const Param& p : list) items_[count_++] = p;
  }
  constexpr std::span<const Param> view() const { return {items_.data(), count_}; }

 private:
  std::array<Param, kMax> items_{};
  size_t count_ = 0;
};

enum class ExecClass : uint8_t { quick, async, plain, serial, catalog, own_task };

class Call;

// Decodes the record argument from its JSON value; the error is the
// decoder's detail ("missing field `id`", "invalid type: ..."). The handler
// reads the value with Call::record<T>().
using RecordDecoder = Result<std::any> (*)(const Json& value);
using Handler = Result<Json> (*)(Call& call);

struct Command {
  std::string_view name;
  Params params{};
  ExecClass exec = ExecClass::plain;
  background::OperationLock* lock = nullptr;  // `serial`: the family's lock
  std::optional<StateId> state{};             // the shared state object lent to the call
  // `own_task`: the text put before the runtime's description of a failed
  // task (empty: the description alone).
  std::string_view join_failure_prefix{};
  RecordDecoder decoder = nullptr;  // for the record parameter, if any
  Handler handler = nullptr;
  bool staged = false;  // the handler schedules its own blocking work
};

// One decoded call: the application handle, the decoded JSON arguments by
// key (the Fields accessors; an absent optional reads as nullopt) and the
// decoded record, if any. The registry has already checked each argument's
// kind and presence, so a wrong accessor is a programming error.
class Call : public Fields {
 public:
  Call(AppHandle app, const Command& command) : app_(std::move(app)), command_(&command) {}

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

  template <class T>
  const T& record() const {
    return std::any_cast<const T&>(record_);
  }

  // Used by the registry's decoder.
  void set_record(std::any value) { record_ = std::move(value); }

 private:
  AppHandle app_;
  const Command* command_;
  std::any record_;
};

}  // namespace tarvo
