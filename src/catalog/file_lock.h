// The catalog file between Tarvo's processes (two windows, tarvo-invoke)
// sharing one data folder. SQLite keeps their writes apart, but a restore
// puts another file under the catalog's name: an operation of another
// process that opened the file before the swap would commit into the copy
// set aside (or into a log the restore removed), answered as saved and
// never read again. So every operation holds a shared flock on
// "<catalog>.lock" while it runs (the runner takes it), and a restore holds
// it exclusively before it touches the live file. The kernel drops it when
// its holder dies.
//
//   const CatalogUse use = TRY(CatalogUse::share(state));  // the runner
//   const CatalogUse owned = TRY(own_catalog(state));      // the restore
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "catalog/state.h"
#include "support/fd.h"
#include "support/result.h"

namespace tarvo::catalog {

// How long an operation waits for a restore of another process, and a
// restore for the operations running: a restore copies and checks the
// whole backup, an import of the agent's sessions reads them all.
inline constexpr std::chrono::seconds kCatalogUseWait{60};
inline constexpr std::string_view kCatalogInUse =
    "o catálogo local está em uso por outra janela do Tarvo; tente novamente em instantes";

// One held flock on the catalog's lock file. While a shared one lives it is
// the calling thread's, which own_catalog makes exclusive.
class CatalogUse {
 public:
  static Result<CatalogUse> share(const CatalogState& state);
  CatalogUse(CatalogUse&& other) noexcept;
  CatalogUse& operator=(CatalogUse&&) = delete;
  CatalogUse(const CatalogUse&) = delete;
  CatalogUse& operator=(const CatalogUse&) = delete;
  ~CatalogUse();

 private:
  friend Result<CatalogUse> own_catalog(const CatalogState& state);
  CatalogUse(Fd fd, bool current);
  Fd fd_;
  bool current_ = false;  // the thread's shared use, to be let go with it
  int outer_ = -1;        // the thread's use before this one
};

// The catalog for this thread alone among Tarvo's processes: the thread's
// shared use made exclusive (the answer then holds nothing of its own), or
// an exclusive one taken anew. kCatalogInUse once the wait is over.
Result<CatalogUse> own_catalog(const CatalogState& state);

}  // namespace tarvo::catalog
