/*
 * Opens SQLite connections, runs statements on them and turns failures into results that carry
 * SQLite's own text. A Db owns its handle and a cache of prepared statements; a Stmt either owns
 * its statement or borrows a cached one, and a borrowed one must be gone before the Db closes.
 * Values go in through bind, and rows come out through step and the typed reads. A Transaction
 * keeps a pointer to its Db, which must stay in place until the transaction ends.
 */
#include "support/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>
#include <utility>

#include "support/sqlite_vfs.h"
#include "support/test_hooks.h"

namespace tarvo::sqlite {

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// SQLite's own busy wait (the steps of its default handler, up to
// kBusyTimeoutMs in all), with each wait that finds the lock held counted
// for the tests: the wait polls, so nothing else shows that it began.
int wait_while_busy(void*, int tries) {
  static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  static constexpr int kStepCount = static_cast<int>(std::size(kSteps));
  if (tries == 0) test_hooks::count(test_hooks::Counter::sqlite_waits_found_busy);
  int waited = 0;
  for (int i = 0; i < tries; ++i) waited += kSteps[std::min(i, kStepCount - 1)];
  const int step = kSteps[std::min(tries, kStepCount - 1)];
  // SQLite passes only the number of earlier calls, so the time slept is summed again from the
  // table. The twelve steps make 328 ms and later ones add 100 each: at tries 58 that is 4928, so
  // the last sleep is cut to 72 ms, and at tries 59 the answer is 0, which makes SQLite give up.
  if (waited >= kBusyTimeoutMs) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(step, kBusyTimeoutMs - waited)));
  return 1;
}

}  // namespace

bool is_unique_violation(int code) { return code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY; }

bool is_busy_or_locked(int code) {
  // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 5,
  // SQLITE_BUSY.
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::string sqlite_file_name(const std::filesystem::path& path) {
  std::string name = path.string();
  // "file:a.db" becomes "./file:a.db", the same file on the disk. An absolute path starts with "/"
  // and needs no change.
  if (path.is_relative() && name.starts_with("file:")) name.insert(0, "./");
  return name;
}

// ---- Stmt -----------------------------------------------------------------

Stmt::Stmt(Stmt&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      owned_(other.owned_),
      bind_status_(std::move(other.bind_status_)),
      error_code_(other.error_code_) {}

Stmt::~Stmt() {
  if (!stmt_) return;
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else {
    // A cached statement left in the middle of its rows would keep its read transaction open, and
    // its bindings would reach the next borrower.
    reset();
  }
}

std::string Stmt::error_text() const { return sqlite3_errmsg(sqlite3_db_handle(stmt_)); }

void Stmt::bind_failed() {
  // Only the first failure is kept until reset(), so a later bad bind cannot hide the one that
  // came first.
  if (!bind_status_) return;
  bind_status_ = fail(error_text());
  error_code_ = sqlite3_extended_errcode(sqlite3_db_handle(stmt_));
}

// Gives, for example, "Invalid column type Null at index: 1, name: title".
std::string Stmt::type_error(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return std::string("Invalid column type ") + type_name(sqlite3_column_type(stmt_, column)) +
         " at index: " + std::to_string(column) + ", name: " + (name ? name : "");
}

Stmt& Stmt::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's view may end before
  // step().
  const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) bind_failed();
  return *this;
}

Stmt& Stmt::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Stmt& Stmt::bind(int index, int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) bind_failed();
  return *this;
}

Stmt& Stmt::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Stmt& Stmt::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) bind_failed();
  return *this;
}

Result<bool> Stmt::step() {
  // A statement with a failed binding is never run: SQLite would take the unbound parameter as
  // NULL.
  if (!bind_status_) return fail(bind_status_.error());
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  error_code_ = sqlite3_extended_errcode(sqlite3_db_handle(stmt_));
  return fail(error_text());
}

Status Stmt::run() {
  while (TRY(step())) {
  }
  return {};
}

// Leaves the cursor on that row for the typed reads; whether more rows follow is not checked.
Status Stmt::first_row() {
  if (!TRY(step())) return fail(kNoRows);
  return {};
}

void Stmt::reset() {
  // The result is ignored because sqlite3_reset only repeats the error of the last step.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_status_ = {};
  error_code_ = SQLITE_OK;
}

Result<std::string> Stmt::text(int column) const {
  // The type is checked before the read, since sqlite3_column_text would quietly convert an
  // integer 5 to "5".
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return fail(type_error(column));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The explicit length keeps any NUL bytes inside the text.
  return std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::optional<std::string>> Stmt::opt_text(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string>();
  return std::optional<std::string>(TRY(text(column)));
}

Result<int64_t> Stmt::integer(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return fail(type_error(column));
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::optional<int64_t>> Stmt::opt_integer(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<int64_t>();
  return std::optional<int64_t>(TRY(integer(column)));
}

// ---- Db -------------------------------------------------------------------

Result<Db> Db::open_file(const std::filesystem::path& path, OpenOptions options) {
  // Must come before the open, which names no VFS and so takes the process's default.
  use_durable_vfs();
  sqlite3* raw = nullptr;
  const int access =
      options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0);
  const int flags = access | (options.uri ? SQLITE_OPEN_URI : 0) | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(sqlite_file_name(path).c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still hands back a handle, which holds the error text and has to be
    // closed; it is null when SQLite could not allocate one.
    std::string text = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close_v2(raw);
    return fail(std::move(text));
  }
  sqlite3_extended_result_codes(raw, 1);
  // Before any statement: even the journal-mode pragma can meet another
  // process's lock, and must wait for it rather than fail at once.
  sqlite3_busy_handler(raw, wait_while_busy, nullptr);
  return Db(raw);
}

Db::Db(Db&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)),
      at_close_(std::exchange(other.at_close_, nullptr)) {
  // A moved-from map need not be empty, and a leftover entry would be finalised by both
  // connections.
  other.cache_.clear();
}

Db& Db::operator=(Db&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
    at_close_ = std::exchange(other.at_close_, nullptr);
  }
  return *this;
}

Db::~Db() { close(); }

void Db::close() {
  // The work is taken out before it runs, so a close() from inside it cannot start it again.
  if (auto work = std::exchange(at_close_, nullptr); work && db_) work(*this);
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  // If an owned Stmt is still alive, sqlite3_close_v2 puts off freeing the connection until that
  // statement is finalised.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Status Db::exec(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string error = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return fail(std::move(error));
}

Status Db::exec_retrying_busy(std::string_view sql) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    Status done = exec(sql);
    // The code is read straight after exec(), before another call on the connection can replace
    // it. The deadline is tested after a run, so the SQL runs at least once.
    if (done || !is_busy_or_locked(sqlite3_extended_errcode(db_)) || std::chrono::steady_clock::now() >= deadline) {
      return done;
    }
    // The statement failed whole and let its locks go: the other
    // connection can finish before the next run.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Result<Stmt> Db::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement in the text is compiled; whatever follows it is ignored.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(error_text());
  }
  return Stmt(stmt, true);
}

// The key is the exact SQL text. Two live Stmts for the same text would share one cursor and its
// bindings, so the first must be gone before the second is asked for.
Result<Stmt> Db::cached(std::string_view sql) {
  if (auto it = cache_.find(sql); it != cache_.end()) return Stmt(it->second, false);
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(error_text());
  }
  cache_.emplace(std::string(sql), stmt);
  return Stmt(stmt, false);
}

int64_t Db::changes() const { return sqlite3_changes64(db_); }

std::string Db::error_text() const { return sqlite3_errmsg(db_); }

Result<int32_t> Db::user_version() {
  auto stmt = TRY(prepare("PRAGMA user_version"));
  TRYV(stmt.first_row());
  return static_cast<int32_t>(TRY(stmt.integer(0)));
}

// A value means something only beside an earlier one from this same connection.
Result<int64_t> Db::data_version() {
  auto stmt = TRY(prepare("PRAGMA data_version"));
  TRYV(stmt.first_row());
  return TRY(stmt.integer(0));
}

// ---- Transaction ----------------------------------------------------------

Result<Transaction> Transaction::begin(Db& db) {
  // Every transaction here reads and then writes: taking the write lock at
  // the start makes a busy file wait under the time-out, where a deferred
  // transaction's later upgrade would fail at once with "database is locked".
  TRYV(db.exec("BEGIN IMMEDIATE"));
  return Transaction(&db);
}

Transaction::~Transaction() {
  // Null after a move or a commit(), where nothing is left to undo.
  if (db_) (void)db_->exec("ROLLBACK");
}

Status Transaction::commit() {
  // Cleared first so that the destructor does not roll back as well; commit() may therefore be
  // called only once.
  Db* db = std::exchange(db_, nullptr);
  // A COMMIT that fails as busy leaves the transaction open, and without the rollback the next
  // BEGIN on this connection would fail.
  if (auto ok = db->exec("COMMIT"); !ok) {
    (void)db->exec("ROLLBACK");
    return ok;
  }
  return {};
}

}  // namespace tarvo::sqlite
