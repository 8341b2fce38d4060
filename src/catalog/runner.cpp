#include "catalog/runner.h"

namespace tarvo::catalog {

CatalogRunner catalog_runner() {
  return [](const AppHandle& app, std::function<Result<Json>()> job) -> Result<Json> {
    auto state = app.state<CatalogState>();
    if (!state) return fail(kCatalogUnavailable);
    return run_catalog_blocking<Json>(*state, [job = std::move(job)](const CatalogState&) { return job(); });
  };
}

}  // namespace tarvo::catalog
