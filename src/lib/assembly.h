// Assembly of the core shared by the window, tarvo-invoke and the tests:
// the shared state objects, the command registry and the set-up hook.
//
//   auto core = TRY(assemble_core(sink));  // the shared state objects, registry
//   if (auto ok = setup(*core); !ok) ... // opens the catalog (CatalogState)
#pragma once

#include <memory>
#include <string>

#include "registry/registry.h"

namespace tarvo {

struct Core {
  std::shared_ptr<AppContext> context;
  AppHandle handle;
  std::unique_ptr<Registry> registry;
  // Why the catalog could not be opened at start, for the window to show;
  // empty when it opened.
  std::string catalog_error;
};

// Resolves the folders, registers the shared state objects that need no
// set-up (every one but CatalogState) and builds the registry over every
// module's declared commands. Fails, naming each mismatch, when the
// declarations disagree with the command manifest (a wrong declaration, a
// built command no module declares, a planned one declared): the program
// must not start with a command it cannot answer.
Result<std::unique_ptr<Core>> assemble_core(EventSink sink);

// The set-up hook: opens and migrates the catalog, registers CatalogState,
// checks that every shared state object a command is lent is now registered
// and, last, starts the updater's start-up pass on an unjoined thread.
// A catalog that cannot be opened (locked, read-only, a full disk) does not
// stop the start: its error is kept in `catalog_error` and answered by every
// catalog command, while terminals, files, MCP and the rest work. The error
// is the commands whose state is missing.
Status setup(Core& core);

}  // namespace tarvo
