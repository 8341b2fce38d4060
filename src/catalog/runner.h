// The catalog runner: every catalog operation runs through it, on the
// blocking pool, under the one catalog lock.
//
//   auto snapshot = run_catalog_blocking<CatalogSnapshot>(state,
//       [&](const CatalogState& s) { return list_catalog_blocking(s, request); });
//
// A poisoned lock answers kCatalogUnavailable without running anything; a
// fault escaping an operation poisons the lock for the rest of the process.
#pragma once

#include <functional>
#include <mutex>

#include "background/background.h"
#include "catalog/state.h"
#include "registry/registry.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::catalog {

inline constexpr const char* kCatalogUnavailable = "o catálogo local ficou indisponível";

template <class T>
Result<T> run_catalog_blocking(const CatalogState& state, std::function<Result<T>(const CatalogState&)> operation) {
  return background::run([copy = state, operation = std::move(operation)]() -> Result<T> {
    CatalogLock& lock = *copy.catalog_lock;
    std::unique_lock guard(lock.mutex());
    if (lock.poisoned()) return fail(kCatalogUnavailable);
    try {
      return operation(copy);
    } catch (...) {
      lock.poison();
      throw;
    }
  });
}

// The registry's runner for catalog-class commands: looks the registered
// CatalogState up and runs the handler's job through run_catalog_blocking.
CatalogRunner catalog_runner();

}  // namespace tarvo::catalog
