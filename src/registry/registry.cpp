#include "registry/registry.h"

#include <algorithm>
#include <memory>

#include "background/pool.h"
#include "registry/decode.h"

namespace tarvo {

namespace {

constexpr size_t kShortestName = 9;
constexpr size_t kLongestName = 34;

std::string_view state_param_name(const CommandRow& row) {
  return row.name == "read_dropped_prompt_file" ? "grants" : "state";
}

FieldKind field_kind(ParamKind kind) {
  switch (kind) {
    case ParamKind::text: return FieldKind::text;
    case ParamKind::boolean: return FieldKind::boolean;
    case ParamKind::u64: return FieldKind::u64;
    case ParamKind::u32: return FieldKind::u32;
    case ParamKind::i64: return FieldKind::i64;
    case ParamKind::text_list: return FieldKind::text_list;
    case ParamKind::json_value:
    case ParamKind::record: return FieldKind::json_value;
  }
  return FieldKind::json_value;
}

std::string invalid_args(std::string_view key, std::string_view command, const std::string& detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + detail;
}

}  // namespace

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Answer make_answer(const Result<Json>& outcome) {
  if (!outcome) return Answer{false, outcome.error()};
  try {
    return Answer{true, outcome->dump(-1, ' ', false, Json::error_handler_t::strict)};
  } catch (const std::exception& e) {
    return Answer{false, std::string("JSON error: ") + e.what()};
  }
}

Registry::Registry(std::span<const CommandRow> table, std::span<const Binding> bindings) {
  for (const auto& b : bindings) {
    auto row = std::find_if(table.begin(), table.end(), [&](const CommandRow& r) { return r.name == b.name; });
    if (row == table.end() || !b.handler) continue;
    entries_.push_back(Entry{&*row, &b});
  }
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.row->name < b.row->name; });
}

const CommandRow* Registry::find(std::string_view name) const {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const Entry& e, std::string_view n) { return e.row->name < n; });
  if (it == entries_.end() || it->row->name != name) return nullptr;
  return it->row;
}

const Binding* Registry::binding(std::string_view name) const {
  if (!find(name)) return nullptr;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const Entry& e, std::string_view n) { return e.row->name < n; });
  return it->binding;
}

Result<Call> Registry::decode(const CommandRow& row, const Binding& binding, const Body& body,
                              const AppHandle& app) const {
  Call call(app, row);
  if (row.inject_state && !app.states().get(*row.inject_state)) {
    return fail("state not managed for field `" + std::string(state_param_name(row)) + "` on command `" +
                std::string(row.name) + "`. You must call `.manage()` before using this command");
  }
  for (const Param& p : row.parameters()) {
    if (body.raw_bytes) {
      return fail(invalid_args(p.key, row.name,
                               "command " + std::string(row.name) + " expected a value for key " + std::string(p.key) +
                                   " but the IPC call used a bytes payload"));
    }
    const Json* value = nullptr;
    if (body.value.is_object()) {
      auto it = body.value.find(std::string(p.key));
      if (it != body.value.end()) value = &*it;
    }
    if (!value || (value->is_null() && p.optional)) {
      if (p.optional) continue;
      return fail(invalid_args(p.key, row.name,
                               "command " + std::string(row.name) + " missing required key " + std::string(p.key)));
    }
    if (p.kind == ParamKind::record) {
      if (!binding.decoder) return fail(invalid_args(p.key, row.name, "no decoder for " + std::string(p.record_type)));
      auto record = binding.decoder(*value);
      if (!record) return fail(invalid_args(p.key, row.name, record.error()));
      call.set_record(std::move(*record));
      call.set(p.key, *value);
      continue;
    }
    auto checked = check_kind(*value, field_kind(p.kind));
    if (!checked) return fail(invalid_args(p.key, row.name, checked.error()));
    call.set(p.key, std::move(*checked));
  }
  return call;
}

Result<Json> Registry::execute(const Binding& binding, Call& call) const {
  const CommandRow& row = call.row();
  const Handler handler = binding.handler;
  if (binding.self_scheduled) return handler(call);
  switch (row.exec) {
    case ExecClass::quick:
    case ExecClass::async:
    case ExecClass::catalog_then_plain:
      return handler(call);
    case ExecClass::plain:
      return background::run([&call, handler] { return handler(call); });
    case ExecClass::serial:
      return background::run_serial(*row.lock, [&call, handler] { return handler(call); });
    case ExecClass::catalog:
      if (!catalog_runner_) return fail("o catálogo local ficou indisponível");
      return catalog_runner_(call.app(), [&call, handler] { return handler(call); });
    case ExecClass::own_task:
      return background::run_with_prefix<Json>([&call, handler] { return handler(call); },
                                               std::string(row.join_failure_prefix));
  }
  return fail("unreachable");
}

bool Registry::dispatch(std::string_view name, const Body& body, const AppHandle& app, Responder respond) const {
  const CommandRow* row = find(name);
  if (!row) return false;
  const Binding* bound = binding(name);
  if (row->exec == ExecClass::quick) {
    auto call = decode(*row, *bound, body, app);
    if (!call) {
      respond(Answer{false, call.error()});
      return true;
    }
    respond(make_answer(execute(*bound, *call)));
    return true;
  }
  auto shared_body = std::make_shared<Body>(body);
  background::spawn_task([this, row, bound, shared_body, app, respond = std::move(respond)] {
    auto call = decode(*row, *bound, *shared_body, app);
    if (!call) {
      respond(Answer{false, call.error()});
      return;
    }
    respond(make_answer(execute(*bound, *call)));
  });
  return true;
}

}  // namespace tarvo
