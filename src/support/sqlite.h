// A small RAII layer over SQLite's C API, for the catalog and for the
// agent's own databases that other modules read.
//
// Failures come back as the database's own error text (sqlite3_errmsg), so
// callers can answer them unchanged; a statement keeps the extended result
// code of its last failure, and callers that word a failure of their own
// branch on that code, never on the text. User text only ever reaches SQL
// through bound parameters:
//
//   auto db = TRY(Db::open_file(path, {}));
//   auto& st = TRY(db.cached("SELECT title FROM sessions WHERE id = ?1"));
//   st.bind(1, id);
//   while (TRY(st.step())) titles.push_back(TRY(st.text(0)));
//
// A Db is used by one thread at a time and never shared between operations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarvo::sqlite {

// How long a connection waits for another's lock before "database is locked".
inline constexpr int kBusyTimeoutMs = 5000;

// The text of a single-row read that finds no row.
inline constexpr const char* kNoRows = "Query returned no rows";

// Readings of an extended result code (Stmt::error_code).
// A UNIQUE index or a PRIMARY KEY refused the row.
bool is_unique_violation(int code);
// Another connection holds the file (SQLITE_BUSY) or a table of this one
// (SQLITE_LOCKED), in any of their variants.
bool is_busy_or_locked(int code);

// A prepared statement. Owned statements are finalised on destruction;
// statements from Db::cached are reset and kept for the next use.
class Stmt {
 public:
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&&) = delete;
  Stmt(const Stmt&) = delete;
  ~Stmt();

  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const std::optional<std::string>& text);
  Stmt& bind(int index, int64_t value);
  Stmt& bind(int index, const std::optional<int64_t>& value);
  Stmt& bind_null(int index);

  // Advances one row: true when a row is available, false when done.
  Result<bool> step();
  // Runs the statement to its end (rows are discarded).
  Status run();
  // Runs a statement that must yield a row (kNoRows otherwise).
  Status first_row();
  // Clears the cursor and the bindings for another run.
  void reset();
  // The first binding failure since the last reset (step() reports it too),
  // for callers that word a bad binding apart from a bad row.
  const Status& binding() const { return bind_status_; }
  // The extended result code of the last failed bind or step since the last
  // reset; 0 (SQLITE_OK) when none failed.
  int error_code() const { return error_code_; }

  // Typed reads of the current row; a value of another type is an error.
  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> opt_text(int column) const;
  Result<int64_t> integer(int column) const;
  Result<std::optional<int64_t>> opt_integer(int column) const;

 private:
  friend class Db;
  Stmt(sqlite3_stmt* stmt, bool owned) : stmt_(stmt), owned_(owned) {}
  std::string error_text() const;
  std::string type_error(int column) const;
  void bind_failed();

  sqlite3_stmt* stmt_;
  bool owned_;
  Status bind_status_;  // first binding failure, reported by step()
  int error_code_ = 0;
};

struct OpenOptions {
  bool create = true;
  bool read_only = false;  // opened for reading only; never creates
  bool uri = true;         // false: a "file:" name is never read as a URI
};

class Db {
 public:
  // Opens read-write (creating the file unless told otherwise) or
  // read-only, URI names allowed unless told otherwise, without SQLite's own
  // serialisation. The error is SQLite's text.
  static Result<Db> open_file(const std::filesystem::path& path, OpenOptions options = {});

  Db(Db&& other) noexcept;
  Db& operator=(Db&& other) noexcept;
  Db(const Db&) = delete;
  ~Db();

  // Runs one or more statements without parameters.
  Status exec(std::string_view sql);
  // exec() run again while it fails on another connection's lock, for up to
  // kBusyTimeoutMs in all: for statements (a journal-mode change) that
  // SQLite answers busy at once, without waiting, when waiting could
  // deadlock. Each run must be harmless to repeat.
  Status exec_retrying_busy(std::string_view sql);
  Result<Stmt> prepare(std::string_view sql);
  // A statement kept for the life of the connection (prepared once).
  Result<Stmt> cached(std::string_view sql);

  int64_t changes() const;
  std::string error_text() const;
  // PRAGMA user_version as a signed 32-bit integer.
  Result<int32_t> user_version();
  // PRAGMA data_version: changes whenever another connection has committed
  // since this one last looked; commits on this connection leave it alone.
  Result<int64_t> data_version();

  // Runs `work` once, on this still open connection, just before it closes
  // (at most one; a later call replaces it).
  void at_close(std::function<void(Db&)> work) { at_close_ = std::move(work); }
  // The SQLite handle, for the few callers that set a hook of their own.
  sqlite3* handle() const { return db_; }

  void close();

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
  std::function<void(Db&)> at_close_;
};

// BEGIN IMMEDIATE now, ROLLBACK on destruction unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(Db& db);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(Db* db) : db_(db) {}
  Db* db_;
};

// The path text handed to SQLite for a file: the path as given, except that
// a relative path starting with "file:" gets "./" in front, so that a name
// is never read as a URI.
std::string sqlite_file_name(const std::filesystem::path& path);

}  // namespace tarvo::sqlite
