// Argument decoding of every declared command, as the window's bridge
// delivers a call: whatever JSON arrives, decoding either succeeds or fails
// with the registry's "invalid args `key` for command `name`: detail" text
// for one of the command's own keys. Nothing runs: only decoding is fed.
//
// Input: one mode byte, then a JSON text. Mode 0 sends the value as the
// whole body; mode 1 puts it under each of the command's keys, so record
// decoders see arbitrary records; mode 2 sends it as raw bytes.
#include "fuzz_support.h"
#include "lib/commands.h"
#include "registry/registry.h"
#include "support/text.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;

// A placeholder for each shared state object: decoding only asks whether
// the command's state is managed.
template <tarvo::StateId Id>
struct Slot {
  static constexpr tarvo::StateId kStateId = Id;
};

template <size_t... I>
void manage_all(tarvo::StateRegistry& states, std::index_sequence<I...>) {
  (states.manage(std::make_shared<Slot<static_cast<tarvo::StateId>(I)>>()), ...);
}

struct World {
  tarvo::Registry registry;
  tarvo::AppHandle app;
};

World& world() {
  static World w = [] {
    auto registry = tarvo::Registry::create(tarvo::all_commands());
    if (!registry) {
      std::fprintf(stderr, "%s\n", registry.error().c_str());
      std::abort();
    }
    auto context = std::make_shared<tarvo::AppContext>();
    manage_all(context->states, std::make_index_sequence<static_cast<size_t>(tarvo::StateId::count_)>());
    return World{std::move(*registry), tarvo::AppHandle(context)};
  }();
  return w;
}

void check_decode(const tarvo::Command& command, const tarvo::Body& body) {
  auto call = world().registry.decode(command, body, world().app);
  if (call) {
    FUZZ_CHECK(!body.raw_bytes || command.args_spec().params.empty(), command.name << " decoded a bytes payload");
    return;
  }
  const std::string& error = call.error();
  bool known_key = false;
  for (const tarvo::FieldInfo& p : command.args_spec().params) {
    const std::string prefix =
        "invalid args `" + std::string(p.key) + "` for command `" + std::string(command.name) + "`: ";
    if (error.starts_with(prefix) && error.size() > prefix.size()) known_key = true;
  }
  FUZZ_CHECK(known_key, command.name << " failed with " << shown(error));
  FUZZ_CHECK(tarvo::text::is_valid_utf8(error), command.name << " error is not UTF-8: " << shown(error));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const uint8_t mode = in.below(3);
  auto value = tarvo::json::parse_json(in.rest());
  if (!value) return 0;
  // One body for every command: a command reads only its own keys, so in
  // mode 1 one object holding the value under every command's keys is what
  // each command would see alone, without a copy of the value per command.
  tarvo::Body body;
  if (mode == 1) {
    body.value = Json::object();
    for (const tarvo::Command& command : tarvo::all_commands()) {
      for (const tarvo::FieldInfo& p : command.args_spec().params) {
        const std::string key(p.key);
        if (!body.value.contains(key)) body.value[key] = *value;
      }
    }
  } else {
    body.value = std::move(*value);
    body.raw_bytes = mode == 2;
  }
  for (const tarvo::Command& command : tarvo::all_commands()) check_decode(command, body);
  return 0;
}
