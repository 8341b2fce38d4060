#include "lib/assembly.h"

#include "lib/bindings.h"
#include "lib/command_table.h"

namespace tarvo {

std::unique_ptr<Core> assemble_core(EventSink sink) {
  auto core = std::make_unique<Core>();
  core->context = std::make_shared<AppContext>();
  core->context->paths = resolve_app_paths();
  core->context->sink = std::move(sink);
  core->handle = AppHandle(core->context);
  // Shared state objects, in their fixed order (each module adds its own):
  // VundProcessState, AppUpdaterState, DroppedFileGrants, UsageState,
  // ProviderLoginState, ParallelRunnerState, TerminalRegistry.
  core->registry = std::make_unique<Registry>(command_table(), all_bindings());
  return core;
}

Status setup(Core&) {
  // The catalog registers CatalogState here once it exists.
  return {};
}

}  // namespace tarvo
