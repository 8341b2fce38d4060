// Tells whether anything was committed to the catalog between two looks,
// by this process or any other, so that the window need not list a catalog
// that has not moved.
//
// A watch connection to the catalog is kept open between operations: the
// PRAGMA data_version it reads moves with every commit of any other
// connection (each operation's own one included). It is opened again when
// the file under the catalog's name was replaced (a restore), and the
// version then moves too, since it carries the number of watch connections
// opened so far.
//
//   auto db = TRY(open(state));                          // keeps the watch open
//   auto version = state.changes->version(state.database_path);
//
// Catalog operations run one at a time under the catalog lock; the mutex
// inside only keeps callers outside the runner (tests, benchmarks) safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "support/sqlite.h"

namespace tarvo::catalog {

class ChangeWatch {
 public:
  ChangeWatch() = default;
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;
  ~ChangeWatch();

  // Makes sure the watch connection is open on the file now at
  // `database_path` (every operation's opener calls it).
  void watch(const std::filesystem::path& database_path);

  // A text that is the same on two calls only when nothing was committed to
  // the catalog at `database_path` in between. None when it cannot tell.
  std::optional<std::string> version(const std::filesystem::path& database_path);

  // Closes the watch connection: the file is about to be replaced.
  void forget();

 private:
  struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
  };

  // The watch connection to the file now at `database_path`, opened when
  // there is none (or its file was replaced); null when it cannot be.
  sqlite::Db* watch_for_locked(const std::filesystem::path& database_path);
  void close_watch_locked();

  std::mutex mutex_;
  std::filesystem::path watched_path_;
  std::optional<sqlite::Db> watch_;
  FileId watched_file_;
  uint64_t watches_opened_ = 0;
};

}  // namespace tarvo::catalog
