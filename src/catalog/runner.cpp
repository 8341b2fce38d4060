#include "catalog/runner.h"

namespace tarvo::catalog {

std::string explain_busy(std::string error) {
  // SQLite's text for SQLITE_BUSY (also the one a fold that could not finish
  // reports): another window or program kept the catalog locked throughout
  // the busy time-out. The write did not happen, and a retry may succeed.
  constexpr std::string_view kBusy = "database is locked";
  if (!error.ends_with(kBusy)) return error;
  error.resize(error.size() - kBusy.size());
  return error + "o catálogo local está em uso por outro processo (outra janela do Tarvo?); tente novamente em instantes";
}

CatalogRunner catalog_runner() {
  return [](const AppHandle& app, std::function<Result<Json>()> job) -> Result<Json> {
    auto state = app.state<CatalogState>();
    if (!state) return fail(kCatalogUnavailable);
    return run_catalog_blocking<Json>(*state, [job = std::move(job)](const CatalogState&) { return job(); });
  };
}

}  // namespace tarvo::catalog
