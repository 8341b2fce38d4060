// Command descriptors, handlers and the decoded arguments a handler reads.
//
// The command table (lib/command_table.cpp) is one constant array of
// CommandRow: name, JSON parameters, injected objects, execution class,
// operation lock and owning subsystem. Modules bind handlers to rows by name
// (their commands.cpp); a row without a binding answers like an unknown name.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  std::string_view record_type = {};  // for ParamKind::record
};

enum class ExecClass : uint8_t { quick, async, plain, serial, catalog, own_task, catalog_then_plain };

struct CommandRow {
  std::string_view name;
  std::array<Param, 7> params{};
  uint8_t param_count = 0;
  bool inject_app = false;
  std::optional<StateId> inject_state;
  ExecClass exec = ExecClass::plain;
  background::OperationLock* lock = nullptr;  // for ExecClass::serial
  uint8_t subsystem = 0;
  // own task: text put before the runtime's description of a failed task
  // (empty: the description alone).
  std::string_view join_failure_prefix = {};

  std::span<const Param> parameters() const { return {params.data(), param_count}; }
};

// Decodes a record argument from its JSON value; the error is the decoder's
// detail ("missing field `id`", "invalid type: ..."). The value is stored in
// a std::any that the handler reads with Call::record<T>().
using RecordDecoder = Result<std::any> (*)(const Json& value);

class Call;
using Handler = Result<Json> (*)(Call& call);

struct Binding {
  std::string_view name;
  Handler handler = nullptr;
  RecordDecoder decoder = nullptr;  // for the row's record parameter, if any
  // The handler schedules its own blocking work (it does a first step on the
  // command's task, then calls background::run itself): the registry calls
  // it directly on the task thread instead of wrapping it in the row's class.
  bool self_scheduled = false;
};

// One decoded call: the application handle, the decoded JSON arguments by
// key (the Fields accessors; an absent optional reads as nullopt) and the
// decoded record, if any. The registry has already checked each argument's
// kind and presence, so a wrong accessor is a programming error.
class Call : public Fields {
 public:
  Call(AppHandle app, const CommandRow& row) : app_(std::move(app)), row_(&row) {}

  const AppHandle& app() const { return app_; }
  const CommandRow& row() const { return *row_; }
  std::string_view name() const { return row_->name; }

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

  // Used by the decoder.
  void set_record(std::any value) { record_ = std::move(value); }

 private:
  AppHandle app_;
  const CommandRow* row_;
  std::any record_;
};

}  // namespace tarvo
