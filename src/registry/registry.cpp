#include "registry/registry.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "background/pool.h"
#include "registry/decode.h"
#include "registry/manifest.h"

namespace tarvo {

namespace {

constexpr size_t kShortestName = 9;
constexpr size_t kLongestName = 34;

constexpr const char* kJsonError = "JSON error: ";

// A prewritten text travels inside a Json value as bytes of this subtype;
// only prewritten() makes such a value, from a text the writer finished.
constexpr uint64_t kPrewrittenText = 0x7e5a;

const Json::binary_t* prewritten_text(const Json& value) {
  if (!value.is_binary()) return nullptr;
  const auto& bytes = value.get_binary();
  return bytes.has_subtype() && bytes.subtype() == kPrewrittenText ? &bytes : nullptr;
}

std::string_view as_text(const Json::binary_t& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The injected object's parameter name, which shows only in the
// not-managed text.
std::string_view state_param_name(const Command& command) {
  return command.state == StateId::dropped_files ? "grants" : "state";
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
  if (const auto* text = prewritten_text(*outcome)) return Answer{true, std::string(as_text(*text))};
  try {
    return Answer{true, outcome->dump(-1, ' ', false, Json::error_handler_t::strict)};
  } catch (const std::exception& e) {
    return Answer{false, kJsonError + std::string(e.what())};
  }
}

Result<Json> prewritten(json::TextWriter&& writer) {
  auto text = std::move(writer).finish();
  if (!text) return fail(kJsonError + std::move(text).error());
  Json::binary_t::container_type bytes(text->size());
  std::memcpy(bytes.data(), text->data(), text->size());
  return Json::binary(std::move(bytes), kPrewrittenText);
}

Result<Registry> Registry::create(std::span<const Command> commands) {
  TRYV(verify_commands(commands));
  Registry registry;
  for (const Command& c : commands) registry.commands_.push_back(&c);
  std::sort(registry.commands_.begin(), registry.commands_.end(),
            [](const Command* a, const Command* b) { return a->name < b->name; });
  return registry;
}

const Command* Registry::find(std::string_view name) const {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  auto it = std::lower_bound(commands_.begin(), commands_.end(), name,
                             [](const Command* c, std::string_view n) { return c->name < n; });
  if (it == commands_.end() || (*it)->name != name) return nullptr;
  return *it;
}

Result<Call> Registry::decode(const Command& command, const Body& body, const AppHandle& app) const {
  Call call(app, command);
  if (command.state && !app.states().get(*command.state)) {
    return fail("state not managed for field `" + std::string(state_param_name(command)) + "` on command `" +
                std::string(command.name) + "`. You must call `.manage()` before using this command");
  }
  for (const Param& p : command.params.view()) {
    if (body.raw_bytes) {
      return fail(invalid_args(p.key, command.name,
                               "command " + std::string(command.name) + " expected a value for key " +
                                   std::string(p.key) + " but the IPC call used a bytes payload"));
    }
    const Json* value = nullptr;
    if (body.value.is_object()) {
      auto it = body.value.find(std::string(p.key));
      if (it != body.value.end()) value = &*it;
    }
    if (!value || (value->is_null() && p.optional)) {
      if (p.optional) continue;
      return fail(invalid_args(p.key, command.name,
                               "command " + std::string(command.name) + " missing required key " + std::string(p.key)));
    }
    if (p.kind == ParamKind::record) {
      auto record = command.decoder(*value);
      if (!record) return fail(invalid_args(p.key, command.name, record.error()));
      call.set_record(std::move(*record));
      call.set(p.key, *value);
      continue;
    }
    auto checked = check_kind(*value, field_kind(p.kind));
    if (!checked) return fail(invalid_args(p.key, command.name, checked.error()));
    call.set(p.key, std::move(*checked));
  }
  return call;
}

Result<Json> Registry::execute(Call& call) const {
  const Command& command = call.command();
  const Handler handler = command.handler;
  if (command.staged) return handler(call);
  switch (command.exec) {
    case ExecClass::quick:
    case ExecClass::async: return handler(call);
    case ExecClass::plain: return background::run([&call, handler] { return handler(call); });
    case ExecClass::serial: return background::run_serial(*command.lock, [&call, handler] { return handler(call); });
    case ExecClass::catalog:
      if (!catalog_runner_) return fail("o catálogo local ficou indisponível");
      return catalog_runner_(call.app(), [&call, handler] { return handler(call); });
    case ExecClass::own_task:
      return background::run_with_prefix<Json>([&call, handler] { return handler(call); },
                                               std::string(command.join_failure_prefix));
  }
  return fail("unreachable");
}

Result<Json> Registry::invoke(std::string_view name, const Json& args, const AppHandle& app) const {
  const Command* command = find(name);
  if (!command) return fail(not_found_text(name));
  auto call = TRY(decode(*command, Body{args, false}, app));
  auto value = TRY(execute(call));
  if (const auto* text = prewritten_text(value)) {
    return json::parse_json(as_text(*text));
  }
  return value;
}

bool Registry::dispatch(std::string_view name, const Body& body, const AppHandle& app, Responder respond) const {
  const Command* command = find(name);
  if (!command) return false;
  if (command->exec == ExecClass::quick) {
    auto call = decode(*command, body, app);
    respond(call ? make_answer(execute(*call)) : Answer{false, call.error()});
    return true;
  }
  auto shared_body = std::make_shared<Body>(body);
  background::spawn_task([this, command, shared_body, app, respond = std::move(respond)] {
    auto call = decode(*command, *shared_body, app);
    respond(call ? make_answer(execute(*call)) : Answer{false, call.error()});
  });
  return true;
}

}  // namespace tarvo
