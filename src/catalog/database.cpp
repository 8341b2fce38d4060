#include "catalog/database.h"

#include <cstdlib>
#include <string>

#include "catalog/message_index.h"
#include "catalog/message_revision.h"
#include "catalog/private_file.h"
#include "catalog/util.h"
#include "support/fs.h"

namespace tarvo::catalog {

namespace {

// synchronous FULL: every commit syncs the log, so a commit answered as
// done survives a power cut (what the durable file layer counts on). The
// journal-mode change can be answered busy without any wait (another
// process turning a new file to WAL at the same moment): the pragmas are
// run again within the busy time-out. That time-out is the open's own
// wait (sqlite.h): a busy_timeout pragma here would put SQLite's in its place.
constexpr const char* kConnectionPragmas =
    "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;";

// The schema batch's pragmas run before its transaction: the journal mode
// cannot change inside one.
constexpr const char* kSchemaPragmas = kConnectionPragmas;

constexpr const char* kSchemaTables = R"sql(
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  folder_path TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  last_opened_at INTEGER NOT NULL,
  archived_at INTEGER,
  space_id TEXT REFERENCES client_spaces(id) ON DELETE SET NULL
);
CREATE TABLE IF NOT EXISTS client_spaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL COLLATE NOCASE UNIQUE,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  vund_session_id TEXT,
  vund_session_file TEXT,
  vund_title TEXT,
  vund_origin TEXT NOT NULL DEFAULT 'studio',
  forked_from_id TEXT REFERENCES sessions(id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  last_opened_at INTEGER NOT NULL,
  archived_at INTEGER
);
CREATE TABLE IF NOT EXISTS messages (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  payload TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
)sql";

constexpr const char* kSchemaIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_projects_name ON projects(name COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_projects_updated ON projects(updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_sessions_project_updated ON sessions(project_id, updated_at DESC);
CREATE UNIQUE INDEX IF NOT EXISTS idx_sessions_vund_file ON sessions(vund_session_file) WHERE vund_session_file IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_messages_session_ordinal ON messages(session_id, ordinal);
)sql";

// Indexes the migrations add; a restored catalog may lack them too.
constexpr const char* kMigrationIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_sessions_title ON sessions(title COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_projects_space ON projects(space_id);
CREATE INDEX IF NOT EXISTS idx_sessions_space ON sessions(space_id);
)sql";

constexpr const char* kImportCacheTable = R"sql(
CREATE TABLE IF NOT EXISTS vund_session_import_cache (
  session_id TEXT PRIMARY KEY REFERENCES sessions(id) ON DELETE CASCADE,
  file_path TEXT NOT NULL UNIQUE,
  file_size INTEGER NOT NULL,
  modified_at INTEGER NOT NULL
);
)sql";

constexpr const char* kClientSpacesTable = R"sql(
CREATE TABLE IF NOT EXISTS client_spaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL COLLATE NOCASE UNIQUE,
  created_at INTEGER NOT NULL
);
)sql";

constexpr const char* kSpaceReference = "TEXT REFERENCES client_spaces(id) ON DELETE SET NULL";

// The application data directory: the desktop's folder must be known even
// when VUND_STUDIO_DATA_DIR overrides it. The folders made for it hold the
// user's chats and are theirs alone; one already there keeps its bits.
Result<stdfs::path> data_directory(const AppPaths& paths) {
  if (!paths.app_data_error.empty()) return fail(paths.app_data_error);
  const stdfs::path dir = TRY(paths.data());
  TRYV(fs::make_dirs(dir, fs::Durability::durable, 0700));
  return dir;
}

// Whether every table and index of the schema batch exists.
Result<bool> has_base_schema(sqlite::Db& db) {
  constexpr const char* kNames[] = {"projects",           "client_spaces",          "sessions",
                                    "messages",           "idx_projects_name",      "idx_projects_updated",
                                    "idx_sessions_project_updated", "idx_sessions_vund_file",
                                    "idx_messages_session_ordinal"};
  auto count = TRY(db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = ?1"));
  for (const char* name : kNames) {
    count.reset();
    count.bind(1, std::string(name));
    TRYV(count.first_row());
    if (TRY(count.integer(0)) != 1) return false;
  }
  return true;
}

}  // namespace

Result<CatalogState> init_catalog(const AppPaths& paths) {
  const stdfs::path dir = TRY(data_directory(paths));
  CatalogState state;
  state.database_path = dir / kDatabaseFile;
  state.default_project_folder = dir / kDefaultProjectFolder;

  TRYV(keep_private(state.database_path));
  auto db = TRY(sqlite::Db::open_file(state.database_path));
  TRYV(db.exec_retrying_busy(kSchemaPragmas));
  // A catalog already at this version, with the schema batch's tables and
  // indexes, the message index and the revision triggers, needs no write:
  // these reads do not wait for another process's write transaction, so a
  // start never hangs on one (WAL readers are not blocked by a writer).
  if (TRY(db.user_version()) >= kSchemaVersion && TRY(has_base_schema(db)) && TRY(has_message_index(db)) &&
      TRY(has_revision_triggers(db))) {
    db.close();
    return state;
  }
  // Several instances may start on one fresh folder at once: the version is
  // read again and the schema brought up to date inside one write
  // transaction, so a second instance waits and then finds the work done.
  auto tx = TRY(sqlite::Transaction::begin(db));
  const int32_t version = TRY(db.user_version());
  TRYV(db.exec(kSchemaTables));
  TRYV(db.exec(kSchemaIndexes));
  TRYV(migrate_connection(db, version));
  // Whatever the version: the counts, the search index and the revision
  // triggers stand beside the schema, and a catalog that lacks them gets
  // them once, here (the triggers after the migrations, which give the
  // sessions their revision column). No version marks them: a build that
  // knows none of them reads and writes such a catalog as it did, and
  // still restores a backup of it.
  TRYV(ensure_message_index(db));
  TRYV(ensure_revision_triggers(db));
  TRYV(tx.commit());
  db.close();
  return state;
}

CatalogState unavailable_catalog(std::string error) {
  CatalogState state;
  state.open_error = std::string(kCatalogOpenFailed) + error;
  return state;
}

Status ensure_indexes(sqlite::Db& db) {
  // Only for tables that exist: an index on a missing column would fail.
  TRYV(db.exec(kSchemaIndexes));
  TRYV(db.exec(kMigrationIndexes));
  TRYV(ensure_message_index(db));
  return ensure_revision_triggers(db);
}

Result<sqlite::Db> open(const CatalogState& state) {
  // The file may have gone since the start (a restore puts another in its
  // place): what is made or put there is the user's alone too.
  TRYV_CONTEXT(keep_private(state.database_path), kCatalogOpenFailed);
  auto db = sqlite::Db::open_file(state.database_path);
  if (!db) return fail(kCatalogOpenFailed + db.error());
  if (auto ok = db->exec_retrying_busy(kConnectionPragmas); !ok) {
    return fail("não foi possível preparar o catálogo local: " + ok.error());
  }
  if (state.changes) state.changes->watch(state.database_path);
  return std::move(*db);
}

Status ensure_column(sqlite::Db& db, std::string_view table, std::string_view column, std::string_view definition) {
  auto info = TRY(db.prepare("PRAGMA table_info(" + std::string(table) + ")"));
  while (TRY(info.step())) {
    if (TRY(info.text(1)) == column) return {};
  }
  return db.exec("ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " +
                 std::string(definition));
}

Status migrate_connection(sqlite::Db& db, int32_t v) {
  if (v < 2) {
    TRYV(ensure_column(db, "projects", "archived_at", "INTEGER"));
    TRYV(ensure_column(db, "sessions", "archived_at", "INTEGER"));
  }
  if (v <= 2) TRYV(db.exec("CREATE INDEX IF NOT EXISTS idx_sessions_title ON sessions(title COLLATE NOCASE);"));
  if (v <= 3) TRYV(ensure_column(db, "sessions", "vund_title", "TEXT"));
  if (v <= 4) TRYV(ensure_column(db, "sessions", "vund_origin", "TEXT NOT NULL DEFAULT 'unknown'"));
  if (v <= 5) TRYV(db.exec(kImportCacheTable));
  if (v <= 6) {
    TRYV(db.exec(kClientSpacesTable));
    TRYV(ensure_column(db, "projects", "space_id", kSpaceReference));
    TRYV(db.exec("CREATE INDEX IF NOT EXISTS idx_projects_space ON projects(space_id);"));
  }
  if (v <= 7) {
    TRYV(ensure_column(db, "sessions", "space_id", kSpaceReference));
    TRYV(ensure_column(db, "sessions", "space_override", "INTEGER NOT NULL DEFAULT 0"));
    TRYV(db.exec("CREATE INDEX IF NOT EXISTS idx_sessions_space ON sessions(space_id);"));
  }
  // There is no step for version 8 alone: 8 and 9 both start here.
  if (v <= 9) TRYV(db.exec("DELETE FROM vund_session_import_cache;"));
  if (v <= 10) TRYV(db.exec("DROP INDEX IF EXISTS idx_messages_payload;"));
  // A conversation saved before revisions were kept has the empty one.
  if (v <= 11) TRYV(ensure_column(db, "sessions", "messages_revision", "TEXT NOT NULL DEFAULT ''"));
  if (v < kSchemaVersion) TRYV(db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";"));
  return {};
}

}  // namespace tarvo::catalog
