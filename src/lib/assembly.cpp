#include "lib/assembly.h"

#include "app_updater/handoff.h"
#include "app_updater/state.h"
#include "catalog/database.h"
#include "catalog/runner.h"
#include "dropped_files/grants.h"
#include "lib/commands.h"
#include "provider_accounts/login.h"
#include "provider_accounts/usage.h"
#include "terminal/registry.h"
#include "vund/session/state.h"

namespace tarvo {

Result<std::unique_ptr<Core>> assemble_core(EventSink sink) {
  auto core = std::make_unique<Core>();
  core->context = std::make_shared<AppContext>();
  core->context->paths = resolve_app_paths();
  core->context->sink = std::move(sink);
  core->handle = AppHandle(core->context);
  // Shared state objects (a module that brings a new one adds its line
  // here; CatalogState follows in setup(), once the catalog is open).
  core->context->states.manage(std::make_shared<vund::session::VundProcessState>());
  core->context->states.manage(std::make_shared<app_updater::AppUpdaterState>());
  core->context->states.manage(std::make_shared<dropped_files::DroppedFileGrants>());
  core->context->states.manage(std::make_shared<provider_accounts::UsageState>());
  core->context->states.manage(std::make_shared<provider_accounts::ProviderLoginState>());
  core->context->states.manage(std::make_shared<terminal::TerminalRegistry>());
  auto registry = Registry::create(all_commands());
  if (!registry) return fail("the command declarations disagree with the command manifest:\n" + registry.error());
  core->registry = std::make_unique<Registry>(std::move(*registry));
  core->registry->set_catalog_runner(catalog::catalog_runner());
  return core;
}

Status setup(Core& core) {
  auto catalog = catalog::init_catalog(core.context->paths);
  if (!catalog) {
    core.catalog_error = catalog.error();
    catalog = catalog::unavailable_catalog(catalog.error());
  }
  core.context->states.manage(std::make_shared<catalog::CatalogState>(std::move(*catalog)));
  TRYV_CONTEXT(core.registry->check_states(core.context->states),
               "a command is lent a shared state object that is not registered:\n");
  // Last: the updater's start-up pass runs on a thread of its own, so the
  // start never waits for the cache, the disk or the opener.
  app_updater::startup(core.handle);
  return {};
}

}  // namespace tarvo
