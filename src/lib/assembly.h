// Assembly of the core shared by the window, tarvo-invoke and the tests:
// the shared state objects, the command registry and the set-up hook.
//
//   auto core = TRY(assemble_core(sink));  // the seven state objects, registry
//   if (auto ok = setup(*core); !ok) ... // opens the catalog (CatalogState)
#pragma once

#include <memory>

#include "registry/registry.h"

namespace tarvo {

struct Core {
  std::shared_ptr<AppContext> context;
  AppHandle handle;
  std::unique_ptr<Registry> registry;
};

// Resolves the folders, registers the seven shared state objects in their
// fixed order and builds the registry over every module's declared commands.
// Fails, naming each mismatch, when a declaration disagrees with the command
// manifest: the program must not start with a command it cannot answer.
Result<std::unique_ptr<Core>> assemble_core(EventSink sink);

// The set-up hook: opens and migrates the catalog, registers CatalogState
// and, last, starts the updater's start-up pass on an unjoined thread.
// The error is the underlying path, file-system or database text.
Status setup(Core& core);

}  // namespace tarvo
