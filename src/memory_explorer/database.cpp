/*
 * Finds the agent's database on disk, opens it under limits and turns its threads into a list of
 * project folders. Path checks come first, then the connection settings, then the schema check, so
 * a connection is handed out once all of them have passed. The lookup by identifier has no query
 * of its own: it runs the project listing again and hashes each folder, so both obey the same cap.
 */
#include "memory_explorer/database.h"

#include <sys/stat.h>

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <memory>
#include <set>

#include "memory_explorer/fail_text.h"
#include "memory_explorer/identity.h"
#include "memory_explorer/paths/paths.h"
#include "support/fs.h"
#include "support/text.h"
#include "vund/agent_dirs.h"

namespace tarvo::memory_explorer {

namespace {

constexpr int kMemoryBusyTimeoutMs = 2000;
// How many virtual machine steps pass between looks at the clock.
constexpr int kProgressSteps = 10000;

// Ends a statement once the connection's deadline has passed. The deadline
// lives in the at-close work, which the connection keeps until it closes.
int past_deadline(void* deadline) {
  // A nonzero result makes SQLite interrupt the running statement, whose step then fails. The
  // steady clock keeps the limit unaffected by changes to the system time.
  return std::chrono::steady_clock::now() >= *static_cast<const std::chrono::steady_clock::time_point*>(deadline);
}

// Unfilled slots of `columns` are empty views, so `count` must bound a loop over them: `threads`
// fills three of the six.
struct TableColumns {
  std::string_view table;
  std::array<std::string_view, 6> columns;
  size_t count;
};

// What the explorer reads; other columns may come and go.
constexpr TableColumns kRequiredColumns[] = {
    {"threads", {"id", "cwd", "source_kind"}, 3},
    {"stage1_outputs",
     {"thread_id", "source_updated_at", "raw_memory", "rollout_summary", "rollout_slug", "generated_at"},
     6},
};

// The LEFT JOIN keeps threads without any output, and DISTINCT stops a thread with several outputs
// from counting twice. The CASE yields NULL for blank content, which COUNT skips: a folder with
// two threads, one of them holding a non-blank summary, gives 2 and 1.
constexpr std::string_view kProjectRowsSql =
    "SELECT t.cwd, COUNT(DISTINCT t.id), COUNT(DISTINCT CASE WHEN TRIM(COALESCE(o.raw_memory,'')) != '' OR "
    "TRIM(COALESCE(o.rollout_summary,'')) != '' THEN o.thread_id END) FROM threads t LEFT JOIN stage1_outputs o "
    "ON o.thread_id=t.id WHERE TRIM(t.cwd) != '' GROUP BY t.cwd ORDER BY t.cwd COLLATE NOCASE LIMIT ?1";

// The sign is checked before the cast, since a negative number would turn into a huge unsigned
// count.
Result<uint64_t> count_column(const sqlite::Stmt& st, int column) {
  auto value = st.integer(column);
  if (!value || *value < 0) return err(texts::kInvalidOrigin);
  return static_cast<uint64_t>(*value);
}

}  // namespace

// SQLite does not check that stored text is valid UTF-8, so it is checked here before the text
// goes further.
Result<std::string> memory_text(const sqlite::Stmt& st, int column) {
  auto value = st.text(column);
  if (!value || !text::is_valid_utf8(*value)) return fail(value ? std::string("invalid UTF-8") : value.error());
  return std::move(*value);
}

// An absent value is a success and skips the UTF-8 check; a present one must pass it.
Result<std::optional<std::string>> memory_opt_text(const sqlite::Stmt& st, int column) {
  auto value = st.opt_text(column);
  if (!value) return fail(value.error());
  if (*value && !text::is_valid_utf8(**value)) return fail("invalid UTF-8");
  return std::move(*value);
}

Result<sqlite::Db> open_memory_db(const VundMemorySource& source) {
  stdfs::path folder = source.database_path.parent_path();
  // A bare file name has no parent path, so the profile folder stands in for it.
  if (folder.empty()) folder = source.profile_dir;
  TRYV(vund::validate_directory_chain(source.database_root, folder));

  struct stat info {};
  // The link itself is inspected, not its target, so a symbolic link in place of the database
  // fails the regular file test below.
  if (lstat_exact(source.database_path, info) != 0) return err(texts::kDatabaseMissing);
  if (!S_ISREG(info.st_mode)) return err(texts::kDatabaseNotRegular);
  const auto database = fs::canonicalize(source.database_path);
  if (!database) return err(texts::kDatabaseNotAccessible);
  const auto canonical_folder = fs::canonicalize(folder);
  if (!canonical_folder) return err(texts::kDataFolderNotAccessible);
  // Both sides are canonical here, so links and ".." are already resolved when the prefix is
  // compared.
  if (!path_begins_with(*database, *canonical_folder)) return err(texts::kDatabaseOutsideFolder);

  auto db = sqlite::Db::open_file(*database, {.create = false, .read_only = true, .uri = false});
  if (!db) return err(texts::kDatabaseOpenFailed);
  if (!db->exec("PRAGMA busy_timeout = " + std::to_string(kMemoryBusyTimeoutMs))) return err(texts::kDatabaseBusy);
  if (!db->exec("PRAGMA query_only = 1")) return err(texts::kQueryOnlyFailed);
  // One deadline covers the whole life of the connection, counted from here; later statements
  // share what is left of it.
  auto deadline = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now() +
                                                                         source.query_deadline);
  sqlite3_progress_handler(db->handle(), kProgressSteps, past_deadline, deadline.get());
  // SQLite holds a bare pointer to the deadline. The captured shared pointer keeps it alive after
  // this function returns, and the handler is removed at close before that memory goes.
  db->at_close([deadline](sqlite::Db& closing) { sqlite3_progress_handler(closing.handle(), 0, nullptr, nullptr); });
  // Runs after the handler is set, so the schema statements are under the deadline too.
  TRYV(ensure_memory_schema(*db));
  return std::move(*db);
}

Status ensure_memory_schema(sqlite::Db& db) {
  // Only tables: a view (a recursive one runs for ever) is not the agent's.
  auto kind = db.prepare("SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE");
  if (!kind) return err(texts::kSchemaPrepareFailed);
  for (const auto& required : kRequiredColumns) {
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    kind->reset();
    kind->bind(1, std::string(required.table));
    auto row = kind->step();
    if (!row) return err(texts::kSchemaReadFailed);
    if (!*row || kind->text(0).value_or("") != "table") return err(texts::kSchemaIncompatible);
  }
  for (const auto& required : kRequiredColumns) {
    // The table names are our own constants, never outside input.
    auto st = db.prepare("PRAGMA table_info(" + std::string(required.table) + ")");
    if (!st) return err(texts::kSchemaPrepareFailed);
    std::set<std::string, std::less<>> present;
    while (true) {
      auto row = st->step();
      if (!row) return err(texts::kSchemaReadFailed);
      if (!*row) break;
      auto name = st->text(1);
      if (!name) return err(texts::kSchemaReadFailed);
      present.insert(std::move(*name));
    }
    for (size_t i = 0; i < required.count; ++i) {
      if (!present.contains(required.columns[i])) return err(texts::kSchemaIncompatible);
    }
  }
  return {};
}

Result<ProjectRows> query_project_rows(sqlite::Db& db) {
  auto st = db.prepare(kProjectRowsSql);
  if (!st) return err(texts::kProjectsPrepareFailed);
  // One row above the cap is requested, so that a full list can be told from a cut one.
  st->bind(1, static_cast<int64_t>(kMaxMemoryProjects + 1));
  if (!st->binding()) return err(texts::kProjectsQueryFailed);
  ProjectRows out;
  for (bool first = true;; first = false) {
    auto row = st->step();
    // A query that fails before its first row never started (a lock held
    // too long, a damaged file); a later failure is a bad row.
    if (!row) return err(first ? texts::kProjectsQueryFailed : texts::kInvalidOrigin);
    if (!*row) break;
    // Exactly 20000 folders end at the break above with `truncated` false; a 20001st row sets it
    // and is dropped unread.
    if (out.rows.size() == kMaxMemoryProjects) {
      out.truncated = true;
      break;
    }
    auto cwd = memory_text(*st, 0);
    if (!cwd) return err(texts::kInvalidOrigin);
    out.rows.push_back({std::move(*cwd), TRY(count_column(*st, 1)), TRY(count_column(*st, 2))});
  }
  return out;
}

// The hash cannot be turned back into a folder, so each listed folder is hashed until one matches.
// The form check comes first and spares a malformed identifier the query.
Result<std::string> project_for_id(sqlite::Db& db, std::string_view project_id) {
  if (!is_project_id_form(project_id)) return err(texts::kInvalidProjectId);
  auto projects = TRY(query_project_rows(db));
  for (auto& row : projects.rows) {
    if (opaque_project_id(row.cwd) == project_id) return std::move(row.cwd);
  }
  // With a cut list the project may lie past the cap, so it is not reported as gone.
  return err(projects.truncated ? texts::kBeyondProjectCap : texts::kProjectGone);
}

}  // namespace tarvo::memory_explorer
