#include "catalog/change_watch.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace tarvo::catalog {

ChangeWatch::~ChangeWatch() {
  std::lock_guard lock(mutex_);
  close_watch_locked();
}

void ChangeWatch::watch(const std::filesystem::path& database_path) {
  std::lock_guard lock(mutex_);
  watch_for_locked(database_path);
}

std::optional<std::string> ChangeWatch::version(const std::filesystem::path& database_path) {
  std::lock_guard lock(mutex_);
  sqlite::Db* watch = watch_for_locked(database_path);
  if (!watch) return std::nullopt;
  auto version = watch->data_version();
  if (!version) {
    close_watch_locked();
    return std::nullopt;
  }
  return std::to_string(watches_opened_) + "." + std::to_string(*version);
}

void ChangeWatch::forget() {
  std::lock_guard lock(mutex_);
  close_watch_locked();
}

sqlite::Db* ChangeWatch::watch_for_locked(const std::filesystem::path& database_path) {
  struct stat st {};
  if (::stat(database_path.c_str(), &st) != 0) {
    close_watch_locked();
    return nullptr;
  }
  const FileId file{st.st_dev, st.st_ino};
  if (watch_ && (database_path != watched_path_ || file != watched_file_)) close_watch_locked();
  if (watch_) return &*watch_;
  auto db = sqlite::Db::open_file(database_path, {.create = false});
  if (!db) return nullptr;
  // The connection must be to the file that was looked at.
  if (::stat(database_path.c_str(), &st) != 0 || FileId{st.st_dev, st.st_ino} != file) return nullptr;
  // A first read joins the log, which then outlives each operation's own
  // connection instead of being folded back and removed at every close.
  (void)db->data_version();
  watch_.emplace(std::move(*db));
  ++watches_opened_;
  watched_path_ = database_path;
  watched_file_ = file;
  return &*watch_;
}

void ChangeWatch::close_watch_locked() {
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
}

}  // namespace tarvo::catalog
