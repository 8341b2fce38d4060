// The agent's answer to `config get memory.backend --json`, read by the
// memory explorer and by the agent's memory settings: the same text gives
// the same answer. A name the settings accept the explorer reads alike; a
// valid name the settings do not know they call unknown by that name;
// both see no answer on the same texts.
#include <algorithm>

#include "fuzz_support.h"
#include "memory_explorer/source.h"
#include "vund/memory/settings.h"

namespace {

using tarvo::fuzz::shown;
namespace me = tarvo::memory_explorer;
namespace vm = tarvo::vund::memory;

bool known(const std::string& name) {
  return std::find(std::begin(vm::kBackendNames), std::end(vm::kBackendNames), name) != std::end(vm::kBackendNames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto settings = vm::parse_memory_backend(text);
  const auto explorer = me::parse_memory_backend(text);
  const std::string seen = "settings " + (settings ? *settings : settings.error()) + ", explorer " +
                           (explorer ? *explorer : explorer.error()) + " for " + shown(text);
  if (settings) FUZZ_CHECK(explorer && *explorer == *settings, seen);
  if (explorer && known(*explorer)) FUZZ_CHECK(settings && *settings == *explorer, seen);
  if (explorer && !known(*explorer)) {
    FUZZ_CHECK(!settings && settings.error() == std::string(vm::kUnknownBackend) + *explorer, seen);
  }
  FUZZ_CHECK(
      (!settings && settings.error() == vm::kNoBackend) == (!explorer && explorer.error() == me::texts::kNoBackend),
      seen);
  return 0;
}
