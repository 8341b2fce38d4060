// The pre-update hook is declared only where this option is set; the
// system library is built with it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "catalog/message_counts.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace tarvo::catalog {

namespace {

constexpr std::string_view kCountAll = "SELECT session_id, COUNT(*) FROM messages GROUP BY session_id";
constexpr std::string_view kCountOne = "SELECT COUNT(*) FROM messages WHERE session_id = ?1";

Result<int64_t> schema_version(sqlite::Db& db) {
  auto stmt = TRY(db.prepare("PRAGMA schema_version"));
  TRYV(stmt.first_row());
  return TRY(stmt.integer(0));
}

// Whether every page in `written` belongs to some object of the catalog
// other than the messages table and its indexes. A page belongs to one
// object at a time, and an index any commit changed has a written page
// still in it (its root, or the first written page below unchanged ones):
// so then the message index, which the counts follow, is as it was. The
// objects walked are the small ones; a written page of the messages, or a
// freed one, ends the search.
bool only_other_objects_written(sqlite::Db& db, const std::vector<uint32_t>& written) {
  std::unordered_set<uint32_t> left(written.begin(), written.end());
  if (left.empty()) return true;
  std::vector<std::string> names{"sqlite_schema"};
  auto objects = db.prepare("SELECT name FROM sqlite_schema WHERE rootpage > 0 AND tbl_name <> 'messages'");
  if (!objects) return false;
  while (true) {
    auto row = objects->step();
    if (!row) return false;
    if (!*row) break;
    auto name = objects->text(0);
    if (!name) return false;
    names.push_back(std::move(*name));
  }
  auto pages = db.prepare("SELECT pageno FROM dbstat WHERE name = ?1");
  if (!pages) return false;
  for (const std::string& name : names) {
    pages->reset();
    pages->bind(1, name);
    while (true) {
      auto row = pages->step();
      if (!row) return false;
      if (!*row) break;
      auto page = pages->integer(0);
      if (!page) return false;
      left.erase(static_cast<uint32_t>(*page));
    }
    if (left.empty()) return true;
  }
  return false;
}

// Runs `body` holding the catalog's write lock on `db`, so that no commit
// is under way while it looks; false when the lock is busy.
template <class F>
bool holding_write_lock(sqlite::Db& db, F body) {
  if (!db.exec("BEGIN IMMEDIATE")) return false;
  const bool done = body();
  (void)db.exec("ROLLBACK");
  return done;
}

}  // namespace

MessageCounts::~MessageCounts() {
  std::lock_guard lock(mutex_);
  close_watch_locked();
}

void MessageCounts::watch(sqlite::Db& db, const std::filesystem::path& database_path) {
  // Read before the watch connection looks: a commit by anyone else after
  // this point shows in this connection's own version at its close.
  auto version = db.data_version();
  {
    std::lock_guard lock(mutex_);
    if (!in_step_locked(database_path)) {
      drop_counts_locked();
      lose_baseline_locked();
    }
  }
  sqlite3_preupdate_hook(db.handle(), &MessageCounts::on_row_change, this);
  std::optional<int64_t> at_start = version ? std::optional<int64_t>(*version) : std::nullopt;
  db.at_close([self = shared_from_this(), at_start](sqlite::Db& closing) { self->end_watch(closing, at_start); });
}

void MessageCounts::end_watch(sqlite::Db& db, std::optional<int64_t> version_at_start) {
  sqlite3* handle = db.handle();
  sqlite3_preupdate_hook(handle, nullptr, nullptr);
  // A statement left stepping would hold a read snapshot, and the version
  // read below would not show commits made since it began.
  for (sqlite3_stmt* stmt = sqlite3_next_stmt(handle, nullptr); stmt; stmt = sqlite3_next_stmt(handle, stmt)) {
    if (sqlite3_stmt_busy(stmt)) sqlite3_reset(stmt);
  }
  const bool outside_transaction = sqlite3_get_autocommit(handle) != 0;
  const bool wrote = sqlite3_total_changes64(handle) > 0;

  std::lock_guard lock(mutex_);
  if (wrote) ++own_writes_;
  std::optional<int64_t> watched;
  if (watch_ && version_at_start && outside_transaction) {
    // The watch connection first, then this one: a commit by anyone else in
    // between changes this connection's version.
    auto seen = watch_->data_version();
    auto now = db.data_version();
    if (seen && now && *now == *version_at_start) watched = *seen;
  }
  if (watched) {
    const bool moved = baseline_ != watched;
    baseline_ = watched;
    if (moved || !mark_) take_mark_locked(*watched);
  } else {
    drop_counts_locked();
    lose_baseline_locked();
  }
}

void MessageCounts::lose_baseline_locked() {
  baseline_.reset();
  mark_.reset();
}

void MessageCounts::take_mark_locked(int64_t seen) {
  std::optional<WalPosition> previous = std::move(mark_);
  mark_.reset();
  if (!watch_ || (!complete_ && counts_.empty())) return;
  sqlite::Db& watch = *watch_;
  holding_write_lock(watch, [&] {
    auto version = watch.data_version();
    auto schema = schema_version(watch);
    if (!version || *version != seen || !schema) return false;
    auto log = read_wal_commits(sqlite3_filename_wal(sqlite3_db_filename(watch.handle(), "main")), previous);
    if (!log) return false;
    mark_ = log->end;
    mark_schema_ = *schema;
    return true;
  });
}

bool MessageCounts::messages_untouched_since_mark_locked() {
  if (!mark_ || (!complete_ && counts_.empty())) return false;
  sqlite::Db& watch = *watch_;
  return holding_write_lock(watch, [&] {
    auto version = watch.data_version();
    auto schema = schema_version(watch);
    if (!version || !schema || *schema != mark_schema_) return false;
    auto log = read_wal_commits(sqlite3_filename_wal(sqlite3_db_filename(watch.handle(), "main")), mark_);
    if (!log || !log->continued || !only_other_objects_written(watch, log->pages)) return false;
    baseline_ = *version;
    mark_ = log->end;
    return true;
  });
}

sqlite::Db* MessageCounts::watch_for_locked(const std::filesystem::path& database_path) {
  struct stat st {};
  if (::stat(database_path.c_str(), &st) != 0) {
    close_watch_locked();
    return nullptr;
  }
  const FileId file{st.st_dev, st.st_ino};
  if (watch_ && (database_path != watched_path_ || file != watched_file_)) close_watch_locked();
  if (!watch_) open_watch_locked(database_path, file);
  return watch_ ? &*watch_ : nullptr;
}

bool MessageCounts::in_step_locked(const std::filesystem::path& database_path) {
  // A watch connection opened just now has no baseline yet.
  sqlite::Db* watch = watch_for_locked(database_path);
  if (!watch) return false;
  auto version = watch->data_version();
  if (!version) {
    close_watch_locked();
    return false;
  }
  if (!baseline_) return false;
  return *baseline_ == *version || messages_untouched_since_mark_locked();
}

std::optional<std::string> MessageCounts::change_version(const std::filesystem::path& database_path) {
  std::lock_guard lock(mutex_);
  sqlite::Db* watch = watch_for_locked(database_path);
  if (!watch) return std::nullopt;
  auto version = watch->data_version();
  if (!version) {
    close_watch_locked();
    return std::nullopt;
  }
  return std::to_string(watches_opened_) + "." + std::to_string(own_writes_) + "." + std::to_string(*version);
}

void MessageCounts::open_watch_locked(const std::filesystem::path& database_path, FileId file) {
  auto db = sqlite::Db::open_file(database_path, {.create = false});
  if (!db) return;
  // The connection must be to the file that was looked at.
  struct stat st {};
  if (::stat(database_path.c_str(), &st) != 0 || FileId{st.st_dev, st.st_ino} != file) return;
  session_column_.reset();
  if (auto info = db->prepare("PRAGMA table_info(messages)")) {
    while (true) {
      auto row = info->step();
      if (!row || !*row) break;
      auto name = info->text(1);
      auto cid = info->integer(0);
      if (name && cid && *name == "session_id") session_column_ = static_cast<int>(*cid);
    }
  }
  // Its write lock is only ever tried: a busy one means counting again.
  sqlite3_busy_timeout(db->handle(), 0);
  watch_.emplace(std::move(*db));
  ++watches_opened_;
  watched_path_ = database_path;
  watched_file_ = file;
  lose_baseline_locked();
}

void MessageCounts::close_watch_locked() {
  if (!watch_) return;
  struct stat st {};
  const bool same_file = ::stat(watched_path_.c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == watched_file_;
  if (!same_file) {
    // The name now belongs to another file: closing as the last connection
    // would fold our old log into the old file and then delete the log and
    // index files by name, which are the new file's.
    sqlite3* handle = watch_->handle();
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    int persist = 1;
    sqlite3_file_control(handle, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  }
  watch_.reset();
  lose_baseline_locked();
}

void MessageCounts::forget_all() {
  std::lock_guard lock(mutex_);
  close_watch_locked();
  drop_counts_locked();
}

void MessageCounts::drop_counts_locked() {
  counts_.clear();
  recount_.clear();
  complete_ = false;
}

void MessageCounts::note_changed_locked(const std::string& session_id) {
  counts_.erase(session_id);
  if (complete_) recount_.insert(session_id);
}

void MessageCounts::on_row_change(void* context, sqlite3* db, int op, const char* database, const char* table,
                                  long long, long long) {
  if (std::strcmp(table, "messages") != 0 || std::strcmp(database, "main") != 0) return;
  auto* self = static_cast<MessageCounts*>(context);
  std::lock_guard lock(self->mutex_);
  const auto column = self->session_column_;
  if (!column || *column >= sqlite3_preupdate_count(db)) {
    self->drop_counts_locked();
    return;
  }
  // A session id that is not text matches no session.
  auto note = [&](sqlite3_value* value) {
    if (sqlite3_value_type(value) != SQLITE_TEXT) return;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    self->note_changed_locked(std::string(bytes, static_cast<size_t>(sqlite3_value_bytes(value))));
  };
  sqlite3_value* value = nullptr;
  if (op != SQLITE_INSERT && sqlite3_preupdate_old(db, *column, &value) == SQLITE_OK) note(value);
  if (op != SQLITE_DELETE && sqlite3_preupdate_new(db, *column, &value) == SQLITE_OK) note(value);
}

uint64_t MessageCounts::readings() {
  std::lock_guard lock(mutex_);
  return readings_;
}

Status MessageCounts::count_all_locked(sqlite::Db& db) {
  ++readings_;
  std::unordered_map<std::string, int64_t> counts;
  auto stmt = TRY(db.prepare(kCountAll));
  while (TRY(stmt.step())) {
    // Message rows whose session id is not text belong to no session.
    auto id = stmt.text(0);
    if (id) counts.emplace(std::move(*id), TRY(stmt.integer(1)));
  }
  counts_ = std::move(counts);
  recount_.clear();
  complete_ = true;
  return {};
}

Status MessageCounts::fill(sqlite::Db& db, std::span<SessionRecord* const> sessions) {
  std::lock_guard lock(mutex_);
  // Known counts are set at once; the rest are read below.
  auto known = [&](SessionRecord& s) {
    if (auto it = counts_.find(s.id); it != counts_.end()) {
      s.message_count = it->second;
      return true;
    }
    if (complete_ && !recount_.contains(s.id)) {
      s.message_count = 0;
      return true;
    }
    return false;
  };
  std::vector<SessionRecord*> unknown;
  for (SessionRecord* s : sessions) {
    if (!known(*s)) unknown.push_back(s);
  }
  if (unknown.empty()) return {};
  if (!complete_ && unknown.size() > single_count_limit_) {
    TRYV(count_all_locked(db));
    for (SessionRecord* s : unknown) known(*s);
    return {};
  }
  ++readings_;
  for (SessionRecord* s : unknown) {
    auto stmt = TRY(db.cached(kCountOne));
    stmt.bind(1, s->id);
    TRYV(stmt.first_row());
    s->message_count = TRY(stmt.integer(0));
    counts_[s->id] = s->message_count;
    recount_.erase(s->id);
  }
  return {};
}

}  // namespace tarvo::catalog
