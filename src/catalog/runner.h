// The catalog runner: every catalog operation runs through it, on the
// calling thread (the command's own task), under the one catalog lock and,
// between processes, a shared use of the catalog file (file_lock.h).
//
//   auto snapshot = run_catalog_blocking<CatalogSnapshot>(state,
//       [&](const CatalogState& s) { return list_catalog_blocking(s, request); });
//
// A catalog that could not be opened at start answers its open error, and a
// poisoned lock kCatalogUnavailable, without running anything; a
// fault escaping an operation poisons the lock for the rest of the process.
#pragma once

#include <functional>
#include <string>

#include "background/executor.h"
#include "catalog/file_lock.h"
#include "catalog/state.h"
#include "registry/registry.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::catalog {

// An error that ends in SQLite's own words for a lock another process held
// past the wait, told in the user's words instead; any other text as is.
std::string explain_busy(std::string error);

template <class T>
Result<T> run_catalog_blocking(const CatalogState& state, std::function<Result<T>(const CatalogState&)> operation) {
  if (!state.open_error.empty()) return fail(state.open_error);
  Result<T> result = background::Executor::serial(*state.catalog_lock)
                         .run([copy = state, operation = std::move(operation)]() -> Result<T> {
                           const CatalogUse use = TRY(CatalogUse::share(copy));
                           return operation(copy);
                         });
  if (!result) return fail(explain_busy(std::move(result).error()));
  return result;
}

// The registry's runner for catalog-class commands: looks the registered
// CatalogState up and runs the handler's job through run_catalog_blocking.
CatalogRunner catalog_runner();

}  // namespace tarvo::catalog
