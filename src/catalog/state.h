// The catalog's shared state object: where the database lives, the default
// project folder and the one lock that every catalog operation holds.
//
// Registered once by the set-up hook; copies share the lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "background/background.h"
#include "catalog/change_watch.h"
#include "registry/app.h"
#include "support/clock.h"

namespace tarvo::catalog {

inline constexpr const char* kCatalogUnavailable = "o catálogo local ficou indisponível";
inline constexpr const char* kCatalogOpenFailed = "não foi possível abrir o catálogo local: ";

// Guards nothing but the order of catalog operations; poisoned for the rest
// of the process when an operation ends by a fault while holding it.
using CatalogLock = background::OperationLock;

struct CatalogState {
  static constexpr StateId kStateId = StateId::catalog;

  std::filesystem::path database_path;           // <data dir>/workspace.sqlite3
  std::filesystem::path default_project_folder;  // <data dir>/Workspace
  std::shared_ptr<CatalogLock> catalog_lock = std::make_shared<CatalogLock>("catalog", kCatalogUnavailable);
  // Whether the catalog moved between two listings (copies share it, as they
  // share the lock).
  std::shared_ptr<ChangeWatch> changes = std::make_shared<ChangeWatch>();
  // Set when the catalog could not be opened at start: the application runs
  // without it and every catalog operation answers this text.
  std::string open_error;
  // The clock every stored time comes from; tests put a ManualClock here.
  std::shared_ptr<const Clock> clock;

  // Unix milliseconds now, 0 when the clock reads before 1970.
  int64_t now_ms() const;
};

}  // namespace tarvo::catalog
