// Per-session message counts kept between operations, so that a listing
// need not walk the whole message index on every call.
//
// A count is never stale:
// - every connection that `open` hands out is watched: a pre-update hook
//   notes each session whose message rows the connection changes (saves,
//   clones, deletes with their cascades, the import), and that session is
//   counted again when it is next asked for;
// - a commit by any other connection (another process, a second connection
//   of this one, the restore) shows in PRAGMA data_version of a watch
//   connection kept open for that purpose. The pages such commits wrote are
//   read from the write-ahead log (wal_commits.h): when each of them is a
//   page of another table or index than the messages', no count moved and
//   all are kept; otherwise, or when the log cannot tell (it started over,
//   the schema changed, the lock was busy), every count is dropped. So is every count when the
//   catalog file is replaced under its name.
// A commit by another connection while a watched one is open changes that
// connection's own data_version, so the hand-over at its close from "what
// this connection did" to "what the watch connection has seen" drops every
// count too instead of taking the other commit for one of ours.
//
//   auto db = TRY(open(state));                           // watched
//   TRYV(state.message_counts->fill(db, sessions));       // message_count set
//
// Catalog operations run one at a time under the catalog lock; the mutex
// inside only keeps callers outside the runner (tests, benchmarks) safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "catalog/records.h"
#include "support/sqlite.h"
#include "catalog/wal_commits.h"
#include "support/result.h"
#include "support/sqlite.h"

namespace tarvo::catalog {

class MessageCounts : public std::enable_shared_from_this<MessageCounts> {
 public:
  // Up to this many unknown counts are read one session at a time; more
  // walk the whole message index once and keep every count.
  static constexpr size_t kSingleCountLimit = 512;

  explicit MessageCounts(size_t single_count_limit = kSingleCountLimit) : single_count_limit_(single_count_limit) {}
  MessageCounts(const MessageCounts&) = delete;
  MessageCounts& operator=(const MessageCounts&) = delete;
  ~MessageCounts();

  // Watches `db`, a connection to the catalog at `database_path`, until it
  // closes. Call before the connection's first statement of the operation.
  void watch(sqlite::Db& db, const std::filesystem::path& database_path);

  // Sets message_count of every session given, reading from `db` (a watched
  // connection) what is not known.
  Status fill(sqlite::Db& db, std::span<SessionRecord* const> sessions);

  // Drops every count and closes the watch connection (the file is about to
  // be replaced).
  void forget_all();

  // How many times counts were read from the database (tests, benchmarks).
  uint64_t readings();

  // A text that is the same on two calls only when nothing was committed to
  // the catalog at `database_path` in between, by this process (its writes
  // are counted as its watched connections close) or by any other (PRAGMA
  // data_version of the watch connection, numbered by which watch connection
  // it is). None when it cannot tell.
  std::optional<std::string> change_version(const std::filesystem::path& database_path);

 private:
  struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
  };

  // The pre-update hook of a watched connection (SQLite's signature).
  static void on_row_change(void* self, ::sqlite3* db, int op, const char* database, const char* table, long long,
                            long long);
  void end_watch(sqlite::Db& db, std::optional<int64_t> version_at_start);
  // Whether nothing has been committed since the counts were last known to
  // match the file, by the watch connection (opened here when needed).
  bool in_step_locked(const std::filesystem::path& database_path);
  // The watch connection to the file now at `database_path`, opened when
  // there is none (or its file was replaced); null when it cannot be.
  sqlite::Db* watch_for_locked(const std::filesystem::path& database_path);
  void open_watch_locked(const std::filesystem::path& database_path, FileId file);
  void close_watch_locked();
  void drop_counts_locked();
  void note_changed_locked(const std::string& session_id);
  Status count_all_locked(sqlite::Db& db);
  void lose_baseline_locked();
  // Notes where the log stands at the baseline `seen`, for the next check.
  void take_mark_locked(int64_t seen);
  // Whether the commits since the mark wrote only pages of other tables
  // than the messages; if so, the baseline moves past them.
  bool messages_untouched_since_mark_locked();

  const size_t single_count_limit_;
  std::mutex mutex_;
  std::filesystem::path watched_path_;
  std::optional<sqlite::Db> watch_;
  FileId watched_file_;
  // The watch connection's data_version when the counts last matched it.
  std::optional<int64_t> baseline_;
  // Where the log stood at the baseline, and the schema's version then.
  std::optional<WalPosition> mark_;
  int64_t mark_schema_ = 0;
  uint64_t readings_ = 0;
  // Watch connections opened, and watched connections that wrote, so far.
  uint64_t watches_opened_ = 0;
  uint64_t own_writes_ = 0;
  // Position of session_id among the columns of messages, as the watch
  // connection read it; none: any message change drops every count.
  std::optional<int> session_column_;

  std::unordered_map<std::string, int64_t> counts_;
  // complete_: every session with messages is in counts_ (absent: 0),
  // except those in recount_, which a write touched since.
  bool complete_ = false;
  std::unordered_set<std::string> recount_;
};

}  // namespace tarvo::catalog
