#include "registry/registry.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "background/background.h"
#include "background/pool.h"
#include "registry/manifest.h"

namespace tarvo {

namespace {

constexpr const char* kJsonError = "JSON error: ";

// A prewritten text travels inside a Json value as bytes of this subtype;
// only prewritten() makes such a value, from a text the writer finished.
// The number itself means nothing: parsing JSON text never yields binary
// values and nothing else here makes one, so any fixed subtype marks ours;
// this one is just unlikely to be picked by chance.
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

Json prewritten_dump(std::string text) {
  Json::binary_t::container_type bytes(text.size());
  std::memcpy(bytes.data(), text.data(), text.size());
  return Json::binary(std::move(bytes), kPrewrittenText);
}

Registry Registry::of(std::span<const Command> commands) {
  Registry registry;
  for (const Command& c : commands) {
    registry.commands_.push_back(&c);
    if (registry.shortest_name_ == 0 || c.name.size() < registry.shortest_name_) registry.shortest_name_ = c.name.size();
    registry.longest_name_ = std::max(registry.longest_name_, c.name.size());
  }
  std::sort(registry.commands_.begin(), registry.commands_.end(),
            [](const Command* a, const Command* b) { return a->name < b->name; });
  return registry;
}

Result<Registry> Registry::create(std::span<const Command> commands) {
  TRYV(verify_commands(commands));
  TRYV(verify_coverage(commands));
  return of(commands);
}

Result<Registry> Registry::create_subset(std::span<const Command> commands) {
  TRYV(verify_commands(commands));
  return of(commands);
}

Status Registry::check_states(const StateRegistry& states) const {
  return verify_states(commands_, states);
}

const Command* Registry::find(std::string_view name) const {
  // Names outside the declared lengths cannot match: most unknown names end here.
  if (name.size() < shortest_name_ || name.size() > longest_name_) return nullptr;
  auto it = std::lower_bound(commands_.begin(), commands_.end(), name,
                             [](const Command* c, std::string_view n) { return c->name < n; });
  if (it == commands_.end() || (*it)->name != name) return nullptr;
  return *it;
}

Result<Call> Registry::decode(const Command& command, const Body& body, const AppHandle& app) const {
  if (command.state && !app.states().get(*command.state)) {
    return fail("state not managed for field `" + std::string(state_param_name(command)) + "` on command `" +
                std::string(command.name) + "`. You must call `.manage()` before using this command");
  }
  const ArgsSpec& args = command.args_spec();
  if (!args.decode) return Call(app, command);
  return Call(app, command, TRY(args.decode(body.value, body.raw_bytes, command.name)));
}

background::Executor executor_of(const Command& command) {
  switch (command.exec) {
    case ExecClass::serial: return background::Executor::serial(*command.lock);
    case ExecClass::own_task: return background::Executor::own_task(command.join_failure_prefix);
    default: return background::Executor::pool();
  }
}

Result<Json> Registry::execute(Call& call) const {
  const Command& command = call.command();
  const Handler handler = command.run();
  if (command.staged) return handler(call);
  switch (command.exec) {
    case ExecClass::quick:
    case ExecClass::async: return handler(call);
    case ExecClass::catalog:
      if (!catalog_runner_) return fail("o catálogo local ficou indisponível");
      return catalog_runner_(call.app(), [&call, handler] { return handler(call); });
    case ExecClass::plain:
    case ExecClass::serial:
    case ExecClass::own_task: return executor_of(command).run([&call, handler] { return handler(call); });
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

// A fault that no executor catches (a quick or async handler, the first
// step of a staged one) is answered as the executors answer theirs: left to
// escape, it would end the delivering thread or the task's, and the process.
Answer Registry::answer(const Command& command, const Body& body, const AppHandle& app) const {
  try {
    auto call = decode(command, body, app);
    return call ? make_answer(execute(*call)) : Answer{false, call.error()};
  } catch (...) {
    const auto cause = background::panic_cause(background::next_task_number(), std::current_exception());
    return Answer{false, background::kJoinFailurePrefix + cause};
  }
}

bool Registry::dispatch(std::string_view name, const Body& body, const AppHandle& app, Responder respond) const {
  const Command* command = find(name);
  if (!command) return false;
  if (command->exec == ExecClass::quick) {
    respond(answer(*command, body, app));
    return true;
  }
  auto shared_body = std::make_shared<Body>(body);
  auto shared_respond = std::make_shared<Responder>(std::move(respond));
  const bool taken = tasks_->submit([this, command, shared_body, app, shared_respond] {
    (*shared_respond)(answer(*command, *shared_body, app));
  });
  if (!taken) (*shared_respond)(Answer{false, background::kPoolFull});
  return true;
}

}  // namespace tarvo
