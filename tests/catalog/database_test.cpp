/*
 * These tests run the catalog's start against real SQLite files in a temporary folder and check
 * what it leaves on disk: the schema and its version, the journal mode, the permission bits and
 * the rows that were there before. A test first shapes the starting state, by choosing the data
 * folder, writing a version 1 file by hand or winding back user_version on a fresh catalog, and
 * then calls init_catalog with the fixture's paths. The outcome is read back over a plain SQLite
 * connection, apart from the catalog's own open. The environment variable has to be set before the
 * paths are built, since the folders are resolved at that call.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "catalog/database.h"
#include "support/process.h"
#include "support/sqlite.h"
#include "testlib/test_env.h"

namespace tarvo::catalog {
namespace {

namespace stdfs = std::filesystem;

// Helpers shared by the tests below. They work on raw SQLite connections, so a test can put a file
// into a state the catalog's own code would not produce, such as an old version or a missing
// trigger.
class DatabaseTest : public tarvo::testing::TempEnvTest {
 protected:
  // The folders as the application resolves them from the test's
  // environment, with the desktop's data folder at desktop-data.
  AppPaths paths() const {
    AppPaths p = resolve_app_paths();
    // Must be worked out before app_data is replaced, since it compares the two folders as they
    // were resolved. With the variable unset both are equal and both move to desktop-data; with it
    // set to a "fresh" folder, data_dir stays there and only app_data moves.
    const bool overridden = p.data_dir != p.app_data;
    p.app_data = root() / "desktop-data";
    if (!overridden) p.data_dir = p.app_data;
    return p;
  }

  sqlite::Db connect(const stdfs::path& file) {
    auto db = sqlite::Db::open_file(file);
    EXPECT_TRUE(db) << db.error();
    return std::move(*db);
  }

  // The ASSERT leaves only this helper, not the calling test: after a failed statement the test is
  // marked as failed but runs on.
  void exec(sqlite::Db& db, const std::string& sql) {
    auto ok = db.exec(sql);
    ASSERT_TRUE(ok) << ok.error();
  }

  std::vector<std::string> column_names(sqlite::Db& db, const std::string& table) {
    std::vector<std::string> names;
    auto stmt = db.prepare("PRAGMA table_info(" + table + ")");
    while (stmt && stmt->step().value_or(false)) names.push_back(stmt->text(1).value_or(""));
    return names;
  }

  std::vector<std::string> names_of(sqlite::Db& db, const std::string& type) {
    std::vector<std::string> names;
    // The filter drops SQLite's own objects, such as the automatic indexes behind PRIMARY KEY and
    // UNIQUE, so the expected lists hold only what the schema names itself. The sort makes the
    // lists independent of creation order.
    auto stmt = db.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name");
    stmt->bind(1, type);
    while (stmt->step().value_or(false)) names.push_back(stmt->text(0).value_or(""));
    return names;
  }

  std::string one_text(sqlite::Db& db, const std::string& sql) {
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt && stmt->first_row());
    return stmt->text(0).value_or("");
  }

  int64_t one_int(sqlite::Db& db, const std::string& sql) {
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt && stmt->first_row());
    // The fallback of -1 cannot be mistaken for a count or for one of the versions expected here.
    return stmt->integer(0).value_or(-1);
  }

  // The schema of an early release: no archive, agent title, origin or
  // space columns, and no import cache or client spaces.
  void write_version_1(const stdfs::path& file) {
    stdfs::create_directories(file.parent_path());
    auto db = connect(file);
    // The version is set last, and it is what tells the start which steps are due: a new SQLite
    // file has user_version 0, not 1. Later tests rely on these rows, namely session s1 with the
    // two messages m1 and m2 at ordinals 0 and 1.
    exec(db, R"sql(
      CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, folder_path TEXT NOT NULL UNIQUE,
        created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, last_opened_at INTEGER NOT NULL);
      CREATE TABLE sessions (id TEXT PRIMARY KEY, project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
        title TEXT NOT NULL, vund_session_id TEXT, vund_session_file TEXT,
        forked_from_id TEXT REFERENCES sessions(id) ON DELETE SET NULL,
        created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, last_opened_at INTEGER NOT NULL);
      CREATE TABLE messages (id TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
        ordinal INTEGER NOT NULL, payload TEXT NOT NULL, created_at INTEGER NOT NULL);
      INSERT INTO projects VALUES ('p1', 'Old', '/old', 1, 2, 3);
      INSERT INTO sessions VALUES ('s1', 'p1', 'Old chat', NULL, NULL, NULL, 1, 2, 3);
      INSERT INTO messages VALUES ('m1', 's1', 0, '"Olá"', 1), ('m2', 's1', 1, '"Tudo bem?"', 1);
      PRAGMA user_version = 1;
    )sql");
  }
};

TEST_F(DatabaseTest, FreshCatalogHasEveryTableIndexAndVersion) {
  // Neither "new" nor "nested" exists yet, so the start has to create both levels.
  set_env("VUND_STUDIO_DATA_DIR", (root() / "new" / "nested").string());
  auto state = init_catalog(paths());
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->database_path, root() / "new" / "nested" / "workspace.sqlite3");
  EXPECT_EQ(state->default_project_folder, root() / "new" / "nested" / "Workspace");
  // The start only works out where the default project would live; it leaves the folder uncreated.
  EXPECT_FALSE(stdfs::exists(state->default_project_folder));

  auto db = connect(state->database_path);
  EXPECT_EQ(one_int(db, "PRAGMA user_version"), 12);
  EXPECT_EQ(one_text(db, "PRAGMA journal_mode"), "wal");
  // The schema's five tables, and beside them the kept message counts and
  // the search index with its own tables.
  EXPECT_EQ(names_of(db, "table"),
            (std::vector<std::string>{"client_spaces", "messages", "messages_search", "messages_search_config",
                                      "messages_search_data", "messages_search_idx", "projects", "session_message_counts",
                                      "sessions", "vund_session_import_cache"}));
  EXPECT_EQ(names_of(db, "trigger"),
            (std::vector<std::string>{"messages_indexed_on_delete", "messages_indexed_on_edit",
                                      "messages_indexed_on_insert", "messages_indexed_on_move",
                                      "messages_revised_on_delete", "messages_revised_on_insert",
                                      "messages_revised_on_update"}));
  EXPECT_EQ(names_of(db, "index"),
            (std::vector<std::string>{"idx_messages_session_ordinal", "idx_projects_name", "idx_projects_space",
                                      "idx_projects_updated", "idx_sessions_project_updated", "idx_sessions_space",
                                      "idx_sessions_title", "idx_sessions_vund_file"}));
  // A fresh table has vund_title and vund_origin in the middle. A migrated one has them near the
  // end, because ALTER TABLE can only append columns, so code reading sessions must name its
  // columns rather than count on their positions.
  EXPECT_EQ(column_names(db, "sessions"),
            (std::vector<std::string>{"id", "project_id", "title", "vund_session_id", "vund_session_file", "vund_title",
                                      "vund_origin", "forked_from_id", "created_at", "updated_at", "last_opened_at",
                                      "archived_at", "space_id", "space_override", "messages_revision"}));
  // Only columns without a usable default are named, so the row shows what the schema fills in: a
  // new session's origin is "studio", while rows migrated from version 1 get "unknown".
  exec(db, "INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at) VALUES ('p','n','/f',1,1,1)");
  exec(db, "INSERT INTO sessions (id, project_id, title, created_at, updated_at, last_opened_at) VALUES ('s','p','t',1,1,1)");
  EXPECT_EQ(one_text(db, "SELECT vund_origin FROM sessions"), "studio");
}

TEST_F(DatabaseTest, StartingTwiceChangesNothing) {
  ASSERT_TRUE(init_catalog(paths()));
  auto again = init_catalog(paths());
  ASSERT_TRUE(again) << again.error();
  auto db = connect(again->database_path);
  EXPECT_EQ(one_int(db, "PRAGMA user_version"), 12);
}

TEST_F(DatabaseTest, ACurrentCatalogStartsWhileAnotherProcessWrites) {
  auto state = init_catalog(paths());
  ASSERT_TRUE(state) << state.error();
  auto writer = connect(state->database_path);
  // The transaction stays open across the next start. In WAL mode readers go on beside a writer,
  // but a second writer would have to wait for this lock and finally fail as busy.
  exec(writer, "BEGIN IMMEDIATE; INSERT INTO client_spaces VALUES ('c', 'held', 1);");
  // No migration is due, so the start takes no write transaction.
  auto again = init_catalog(paths());
  EXPECT_TRUE(again) << again.error();
  exec(writer, "ROLLBACK");
}

TEST_F(DatabaseTest, DataDirectoryRule) {
  // Empty means unset: the desktop's folder is used.
  set_env("VUND_STUDIO_DATA_DIR", "");
  auto state = init_catalog(paths());
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->database_path, root() / "desktop-data" / "workspace.sqlite3");

  // The value is taken verbatim, blanks included.
  set_env("VUND_STUDIO_DATA_DIR", (root() / " padded ").string());
  // The folder name begins and ends with a blank; trimming it would put the file in a different
  // folder and fail the check below.
  state = init_catalog(paths());
  ASSERT_TRUE(state) << state.error();
  EXPECT_TRUE(stdfs::exists(root() / " padded " / "workspace.sqlite3"));

  // The desktop must name its folder even when the variable is set.
  AppPaths broken = paths();
  // The variable still points at the padded folder, so the catalog's location is known and usable.
  // The start must report the desktop folder's error all the same, with its text unchanged.
  broken.app_data_error = "no home folder";
  auto failed = init_catalog(broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no home folder");
}

TEST_F(DatabaseTest, StartFailsOnFilesThatAreNotCatalogs) {
  // The file has the size of a plausible database page but lacks SQLite's header, so opening it
  // works and the refusal comes with the first real read.
  write_file(data_dir() / "workspace.sqlite3", std::string(4096, 'x'));
  auto state = init_catalog(paths());
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "file is not a database");

  // A regular file stands where a parent folder is needed, so creating "sub" below it fails with
  // ENOTDIR, which is error 20 on Linux.
  write_file(root() / "blocker", "file");
  set_env("VUND_STUDIO_DATA_DIR", (root() / "blocker" / "sub").string());
  state = init_catalog(paths());
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Not a directory (os error 20)");
}

// The catalog holds the user's chats: the file and the logs SQLite keeps
// beside it are the user's alone whatever the umask, and so is a folder made
// for it; a folder the user made keeps its bits, and a catalog an older
// version left readable by others is closed.
TEST_F(DatabaseTest, TheCatalogIsReadableByItsOwnerAlone) {
  // Sets the umask when constructed and restores it when the test ends, also when an ASSERT
  // returns early; the umask belongs to the whole process. Under 022 a file asked for with 0666
  // becomes 0644 and a folder asked for with 0777 becomes 0755, so the private bits expected below
  // cannot come from the umask.
  struct Umask {
    mode_t before = ::umask(022);
    ~Umask() { ::umask(before); }
  } umask;
  struct Case {
    const char* name;
    // Run inside the loop, just before the start it prepares, and so under the umask set above.
    std::function<stdfs::path()> before;  // the data folder
    mode_t folder;                         // its bits afterwards
  };
  const Case cases[] = {
      {"a folder made for it", [this] { return root() / "fresh" / "catalog"; }, 0700},
      {"a folder the user made",
       [this] {
         stdfs::create_directories(root() / "made");
         ::chmod((root() / "made").c_str(), 0755);
         return root() / "made";
       },
       0755},
      {"an older catalog",
       [this] {
         // The folder is created with 0777 less 022, which gives the 0755 expected afterwards, and
         // SQLite creates the file readable by others. The start must tighten the file and leave
         // the folder alone.
         write_version_1(root() / "older" / "workspace.sqlite3");
         return root() / "older";
       },
       0755},
  };
  const auto bits = [](const stdfs::path& path) {
    struct stat st {};
    // The mask strips the file type: 0100600 becomes 0600. A path that cannot be read gives 01000,
    // which matches none of the expected values, so a missing log fails the comparison.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path folder = c.before();
    set_env("VUND_STUDIO_DATA_DIR", folder.string());
    auto state = init_catalog(paths());
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(bits(folder), c.folder);
    EXPECT_EQ(bits(state->database_path), 0600u);
    // Stays open while the logs are checked: SQLite removes -wal and -shm when the last connection
    // closes cleanly. The insert below makes sure that both exist.
    auto db = open(*state);
    ASSERT_TRUE(db) << db.error();
    exec(*db, "INSERT INTO client_spaces VALUES ('c', 'private', 1)");
    // The suffix is added to the native string, because joining with the path operator would look
    // for a file named "-wal" inside a folder.
    for (const char* log : {"-wal", "-shm"}) EXPECT_EQ(bits(state->database_path.native() + log), 0600u) << log;
  }
  // Closing the older catalog to others must not cost it its content: the two messages written at
  // version 1 are still there after the migration.
  auto older = connect(root() / "older" / "workspace.sqlite3");
  EXPECT_EQ(one_int(older, "SELECT COUNT(*) FROM messages"), 2);
}

// Making the file private closes no descriptor of the file that SQLite's
// connections of this process lock: the kernel would drop their locks, and
// another process's connection, taking itself for the last one when it
// closes, would fold in and remove the log this process still writes.
TEST_F(DatabaseTest, OpeningKeepsTheLocksOfThisProcess) {
  auto state = init_catalog(paths());
  ASSERT_TRUE(state) << state.error();
  // Open for the whole test; its locks are the ones that must survive the opens in the loop.
  auto writer = connect(state->database_path);
  exec(writer, "INSERT INTO client_spaces VALUES ('c', 'kept', 1);");
  const stdfs::path log = state->database_path.native() + "-wal";
  // With 0600 there is nothing to tighten, with 0644 there is; both ways through the permission
  // handling have to keep the writer's locks.
  for (const mode_t loose : {0600, 0644}) {
    ::chmod(state->database_path.c_str(), loose);
    // The connection is a temporary and closes at the end of this statement, so the catalog's
    // whole open and close has passed within this process before the other one looks.
    ASSERT_TRUE(open(*state));
    struct stat st {};
    ASSERT_EQ(::stat(state->database_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << loose;  // a restored file is closed too
    process::RunOptions run;
    // This has to be a separate process, since POSIX file locks do not conflict within one. The
    // query makes the connection really join the WAL before it closes.
    run.spawn.argv = {tarvo::testing::python3(), "-c",
                      "import sqlite3, sys\n"
                      "c = sqlite3.connect(sys.argv[1])\n"
                      "c.execute('SELECT COUNT(*) FROM client_spaces').fetchone()\n"
                      "c.close()\n",
                      state->database_path.string()};
    auto done = process::run_bounded(run, process::deadline_in(std::chrono::seconds(60)));
    ASSERT_TRUE(done) << done.error();
    ASSERT_TRUE(done->status.success()) << done->err;
    // If the writer's locks had been lost, the other process would have folded in the log and
    // deleted it on closing.
    EXPECT_TRUE(stdfs::exists(log)) << loose;
  }
  // The writer carries on with the same log. Two rows mean that its first insert was kept and the
  // new one landed beside it.
  exec(writer, "INSERT INTO client_spaces VALUES ('d', 'after', 1);");
  EXPECT_EQ(one_int(writer, "SELECT COUNT(*) FROM client_spaces"), 2);
}

TEST_F(DatabaseTest, MigratesVersionOneUpToTwelve) {
  write_version_1(data_dir() / "workspace.sqlite3");
  auto state = init_catalog(paths());
  ASSERT_TRUE(state) << state.error();
  auto db = connect(state->database_path);
  EXPECT_EQ(one_int(db, "PRAGMA user_version"), 12);
  EXPECT_EQ(column_names(db, "projects"),
            (std::vector<std::string>{"id", "name", "folder_path", "created_at", "updated_at", "last_opened_at",
                                      "archived_at", "space_id"}));
  // The added columns follow last_opened_at in the order in which the steps append them.
  EXPECT_EQ(column_names(db, "sessions"),
            (std::vector<std::string>{"id", "project_id", "title", "vund_session_id", "vund_session_file",
                                      "forked_from_id", "created_at", "updated_at", "last_opened_at", "archived_at",
                                      "vund_title", "vund_origin", "space_id", "space_override", "messages_revision"}));
  // A row from before the column existed cannot say where it came from, so it gets "unknown" and
  // not the "studio" of new rows.
  EXPECT_EQ(one_text(db, "SELECT vund_origin FROM sessions WHERE id = 's1'"), "unknown");
  EXPECT_EQ(one_text(db, "SELECT messages_revision FROM sessions WHERE id = 's1'"), "");
  EXPECT_EQ(one_int(db, "SELECT space_override FROM sessions WHERE id = 's1'"), 0);
  EXPECT_EQ(one_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('vund_session_import_cache', "
                        "'client_spaces', 'idx_sessions_title', 'idx_projects_space', 'idx_sessions_space')"),
            5);
  // Its messages counted and indexed once.
  EXPECT_EQ(one_int(db, "SELECT message_count FROM session_message_counts WHERE session_id = 's1'"), 2);
  // The index row carries the message's own rowid, which is how a search hit leads back to its
  // message. The inner double quotes make "bem" a quoted search term, and only m2, "Tudo bem?",
  // contains it.
  EXPECT_EQ(one_int(db, "SELECT rowid FROM messages_search WHERE messages_search MATCH '\"bem\"'"),
            one_int(db, "SELECT rowid FROM messages WHERE id = 'm2'"));
  // A change by any writer moves its conversation's revision.
  exec(db, "DELETE FROM messages WHERE id = 'm2'");
  EXPECT_NE(one_text(db, "SELECT messages_revision FROM sessions WHERE id = 's1'"), "");
}

// A catalog of the build before the revision triggers (the same version,
// without them) gets them at its next start, its revisions left as they
// were; from then on a change by any writer moves them.
TEST_F(DatabaseTest, ACatalogWithoutTheRevisionTriggersGetsThemAtStart) {
  {
    auto state = init_catalog(paths());
    ASSERT_TRUE(state);
    auto db = connect(state->database_path);
    // The triggers go first, so the inserted messages do not touch the revision, and the closing
    // UPDATE fixes it at a known value. The version stays 12, so no numbered step is due at the
    // next start and the triggers must come back without one.
    exec(db, R"sql(
      DROP TRIGGER IF EXISTS messages_revised_on_insert;
      DROP TRIGGER IF EXISTS messages_revised_on_delete;
      DROP TRIGGER IF EXISTS messages_revised_on_update;
      INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at) VALUES ('p','n','/f',1,1,1);
      INSERT INTO sessions (id, project_id, title, created_at, updated_at, last_opened_at, messages_revision)
        VALUES ('s','p','t',1,1,1,'saved before');
      INSERT INTO messages VALUES ('m1', 's', 0, '"a"', 1), ('m2', 's', 1, '"b"', 1);
      UPDATE sessions SET messages_revision = 'saved before';
    )sql");
  }
  auto state = init_catalog(paths());
  ASSERT_TRUE(state) << state.error();
  auto db = connect(state->database_path);
  EXPECT_EQ(one_int(db, "PRAGMA user_version"), 12);
  EXPECT_EQ(one_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'messages' AND name IN "
                        "('messages_revised_on_insert', 'messages_revised_on_delete', 'messages_revised_on_update')"),
            3);
  // Read before the next change: adding the triggers must not by itself move the revision of an
  // existing conversation.
  EXPECT_EQ(one_text(db, "SELECT messages_revision FROM sessions"), "saved before");
  exec(db, "UPDATE messages SET payload = '\"c\"' WHERE id = 'm2'");
  EXPECT_NE(one_text(db, "SELECT messages_revision FROM sessions"), "saved before");
}

TEST_F(DatabaseTest, VersionEightOnlyEmptiesTheImportCacheAndDropsThePayloadIndex) {
  {
    auto state = init_catalog(paths());
    ASSERT_TRUE(state);
    auto db = connect(state->database_path);
    // Only the version number is wound back; the tables already have their version 12 form. The
    // later steps therefore run over objects that exist, and must neither fail on them nor touch
    // more than the cache and the payload index.
    exec(db, R"sql(
      INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at) VALUES ('p','n','/f',1,1,1);
      INSERT INTO sessions (id, project_id, title, created_at, updated_at, last_opened_at, vund_title)
        VALUES ('s','p','t',1,1,1,'agent title');
      INSERT INTO vund_session_import_cache VALUES ('s', '/agent/s.jsonl', 10, 20);
      CREATE INDEX idx_messages_payload ON messages(payload);
      PRAGMA user_version = 8;
    )sql");
  }
  auto state = init_catalog(paths());
  ASSERT_TRUE(state) << state.error();
  auto db = connect(state->database_path);
  EXPECT_EQ(one_int(db, "PRAGMA user_version"), 12);
  EXPECT_EQ(one_int(db, "SELECT COUNT(*) FROM vund_session_import_cache"), 0);
  EXPECT_EQ(one_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_messages_payload'"), 0);
  // The agent title stands in for data the steps must leave alone.
  EXPECT_EQ(one_text(db, "SELECT vund_title FROM sessions"), "agent title");
}

TEST_F(DatabaseTest, NewerVersionIsOpenedUnchanged) {
  {
    auto state = init_catalog(paths());
    ASSERT_TRUE(state);
    auto db = connect(state->database_path);
    // The SELECT yields no row because of WHERE 0, so nothing is stored and only the version
    // changes. 13 is one above the 12 this code migrates to.
    exec(db, "INSERT INTO vund_session_import_cache SELECT 'x', '/f', 1, 1 WHERE 0; PRAGMA user_version = 13;");
  }
  auto state = init_catalog(paths());
  ASSERT_TRUE(state) << state.error();
  auto db = connect(state->database_path);
  EXPECT_EQ(one_int(db, "PRAGMA user_version"), 13);
}

TEST_F(DatabaseTest, FailingStepStopsStartAndChangesNothing) {
  // A version-5 catalog whose import cache is a view: the step that empties
  // the cache fails after the space steps succeeded, and the whole migration
  // is undone with it.
  {
    write_version_1(data_dir() / "workspace.sqlite3");
    auto db = connect(data_dir() / "workspace.sqlite3");
    // The view takes the cache table's name, so creating the table if it is missing would pass but
    // a DELETE cannot. The file claims version 5 while its tables still have the version 1
    // columns, so an added column can be told apart afterwards.
    exec(db, "CREATE VIEW vund_session_import_cache AS SELECT 1 AS session_id; PRAGMA user_version = 5;");
  }
  auto state = init_catalog(paths());
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "cannot modify vund_session_import_cache because it is a view");
  auto db = connect(data_dir() / "workspace.sqlite3");
  EXPECT_EQ(one_int(db, "PRAGMA user_version"), 5);
  // The space steps append to sessions, so last_opened_at being the last column again shows that
  // their changes were rolled back along with the version.
  EXPECT_EQ(column_names(db, "sessions").back(), "last_opened_at");
}

}  // namespace
}  // namespace tarvo::catalog
