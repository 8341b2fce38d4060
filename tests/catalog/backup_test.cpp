#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "catalog/backup/backup.h"
#include "catalog/database.h"
#include "catalog/file_lock.h"
#include "catalog/runner.h"
#include "catalog_env.h"
#include "support/fd.h"
#include "support/hash.h"
#include "testlib/file_size_limit.h"
#include "testlib/race.h"

namespace tarvo::catalog {
namespace {

namespace stdfs = std::filesystem;
using testing::CatalogTest;

constexpr const char* kSameAsLive = "O backup precisa ser um arquivo separado do catálogo ativo.";

class BackupTest : public CatalogTest {
 protected:
  std::string live() const { return state_->database_path.string(); }

  // A catalog file in an older or newer shape, outside the data folder.
  std::string hand_built(const std::string& name, const std::string& sql) {
    const auto path = root() / "made" / name;
    stdfs::create_directories(path.parent_path());
    auto db = sqlite::Db::open_file(path);
    EXPECT_TRUE(db);
    auto done = db->exec(sql);
    EXPECT_TRUE(done) << done.error();
    return path.string();
  }

  std::string version_5(const std::string& name = "v5.sqlite3", const std::string& before = "") {
    return hand_built(name, before + R"sql(
      CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, folder_path TEXT NOT NULL UNIQUE,
        created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, last_opened_at INTEGER NOT NULL, archived_at INTEGER);
      CREATE TABLE sessions (id TEXT PRIMARY KEY, project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
        title TEXT NOT NULL, vund_session_id TEXT, vund_session_file TEXT, forked_from_id TEXT,
        created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, last_opened_at INTEGER NOT NULL,
        archived_at INTEGER, vund_title TEXT, vund_origin TEXT NOT NULL DEFAULT 'unknown');
      CREATE TABLE messages (id TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
        ordinal INTEGER NOT NULL, payload TEXT NOT NULL, created_at INTEGER NOT NULL);
      INSERT INTO projects VALUES ('old-p', 'Restored', '/restored', 1, 1, 1, NULL);
      INSERT INTO sessions VALUES ('old-s', 'old-p', 'chat', NULL, NULL, NULL, 1, 1, 1, NULL, NULL, 'vund');
      PRAGMA user_version = 5;
    )sql");
  }

  bool live_catalog_intact(const std::string& project_name) {
    const Json listed = ok("list_catalog", {{"request", Json::object()}});
    return listed["projectCount"] == 1 && listed["projects"][0]["name"] == project_name;
  }
};

TEST_F(BackupTest, WritesACheckedCompactCopy) {
  project("kept");
  const std::string dest = (root() / "backups" / "new-folder" / "copy.sqlite3").string();
  EXPECT_EQ(ok("backup_catalog", {{"destination", "  " + dest + "  "}}), dest);
  EXPECT_TRUE(backup::integrity_ok(dest));
  auto db = sqlite::Db::open_file(dest);
  auto stmt = db->prepare("SELECT name FROM projects");
  ASSERT_TRUE(stmt->first_row());
  EXPECT_EQ(*stmt->text(0), "kept");

  // Replacing an earlier backup.
  project("second");
  EXPECT_EQ(ok("backup_catalog", {{"destination", dest}}), dest);
  auto again = sqlite::Db::open_file(dest);
  auto n = again->prepare("SELECT COUNT(*) FROM projects");
  ASSERT_TRUE(n->first_row());
  EXPECT_EQ(*n->integer(0), 2);
}

// A backup holds every chat: it is its owner's alone whatever the umask,
// from the moment its file is made, and so is one replacing an earlier one.
TEST_F(BackupTest, TheBackupIsReadableByItsOwnerAlone) {
  struct Umask {
    mode_t before = ::umask(022);
    ~Umask() { ::umask(before); }
  } umask;
  project("kept");
  const stdfs::path dest = root() / "backups" / "copy.sqlite3";
  stdfs::create_directories(dest.parent_path());
  for (const char* round : {"new", "replacing"}) {
    mode_t seen = 0;
    // The copy as it stands under its temporary name, before the rename.
    {
      const tarvo::testing::RaceAt look(test_hooks::Race::backup_rename, [&] {
        for (const auto& entry : stdfs::directory_iterator(dest.parent_path())) {
          struct stat st {};
          if (entry.path().extension() == ".tmp" && ::stat(entry.path().c_str(), &st) == 0) seen = st.st_mode & 07777;
        }
      });
      EXPECT_EQ(ok("backup_catalog", {{"destination", dest.string()}}), dest.string()) << round;
    }
    EXPECT_EQ(seen, 0600u) << round;
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << round;
  }
}

TEST_F(BackupTest, AFailedBackupKeepsTheEarlierOneWhole) {
  project("kept");
  ASSERT_TRUE(raw().exec("CREATE TABLE filler (x); INSERT INTO filler VALUES (zeroblob(300000));"));
  const stdfs::path folder = root() / "backups";
  const std::string dest = (folder / "b.sqlite3").string();
  ASSERT_EQ(ok("backup_catalog", {{"destination", dest}}), dest);
  const auto size = stdfs::file_size(dest);

  Result<std::string> second;
  {
    const tarvo::testing::FileSizeLimit full(100 * 1024);
    second = backup::backup_catalog_blocking(state(), dest);
  }
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().starts_with("não foi possível criar o backup do catálogo: ")) << second.error();
  EXPECT_EQ(stdfs::file_size(dest), size);
  EXPECT_TRUE(backup::integrity_ok(dest));
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1u);  // no partial copy left beside it
}

// SQLite reads a log at a file's companion name as the file's own: one that
// a program which had the earlier backup open left behind when it died must
// not be played over the new copy.
TEST_F(BackupTest, ALogLeftBesideTheEarlierBackupIsNotReadAsTheNewOnes) {
  project("kept");
  const stdfs::path folder = root() / "backups";
  const std::string dest = (folder / "b.sqlite3").string();
  ok("backup_catalog", {{"destination", dest}});
  {
    auto other = sqlite::Db::open_file(dest);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->exec("PRAGMA journal_mode = WAL; UPDATE projects SET name = 'stale';"));
    stdfs::copy_file(dest + "-wal", folder / "left-behind");
  }
  stdfs::rename(folder / "left-behind", dest + "-wal");

  ok("backup_catalog", {{"destination", dest}});
  auto db = sqlite::Db::open_file(dest);
  ASSERT_TRUE(db);
  auto name = db->prepare("SELECT name FROM projects");
  ASSERT_TRUE(name) << name.error();
  ASSERT_TRUE(name->first_row());
  EXPECT_EQ(*name->text(0), "kept");
}

TEST_F(BackupTest, RefusesBlankDestinationsAndFolders) {
  EXPECT_EQ(err("backup_catalog", {{"destination", "   "}}), "Informe o caminho do backup.");
  const auto dir = root() / "a-folder";
  write_file(dir / "inside", "keep me");
  EXPECT_EQ(err("backup_catalog", {{"destination", dir.string()}}),
            "não foi possível substituir o backup anterior: Is a directory (os error 21)");
  EXPECT_EQ(read_file(dir / "inside"), "keep me");
  write_file(root() / "file-parent", "x");
  EXPECT_EQ(err("backup_catalog", {{"destination", (root() / "file-parent" / "b.sqlite3").string()}}),
            "não foi possível preparar a pasta do backup: File exists (os error 17)");
}

TEST_F(BackupTest, OnlyAnEarlierBackupFileIsReplaced) {
  project("kept");
  const stdfs::path folder = root() / "dests";
  stdfs::create_directories(folder);
  const auto make_fifo = [](const stdfs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
  const auto make_socket = [](const stdfs::path& at) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(at.native().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, at.c_str(), at.native().size());
    const Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  };
  struct Case {
    const char* name;
    std::function<void(const stdfs::path&)> make;
  } cases[] = {
      {"fifo", make_fifo},
      {"socket", make_socket},
      {"null-link", [](const stdfs::path& at) { stdfs::create_symlink("/dev/null", at); }},
      {"fifo-link",
       [&](const stdfs::path& at) {
         make_fifo(at.native() + "-target");
         stdfs::create_symlink(at.native() + "-target", at);
       }},
  };
  for (const auto& c : cases) {
    const stdfs::path dest = folder / c.name;
    c.make(dest);
    struct stat before {};
    ASSERT_EQ(::lstat(dest.c_str(), &before), 0) << c.name;
    EXPECT_EQ(err("backup_catalog", {{"destination", dest.string()}}),
              "não foi possível substituir o backup anterior: não é um arquivo comum")
        << c.name;
    struct stat after {};
    ASSERT_EQ(::lstat(dest.c_str(), &after), 0) << c.name;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
  }
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 5u);  // the four entries and the link's FIFO, no copy beside them
}

TEST_F(BackupTest, LiveCatalogSurvivesEveryAlias) {
  project("precious");
  const stdfs::path data = data_dir();
  stdfs::create_directories(root() / "elsewhere");
  stdfs::create_directory_symlink(data, root() / "data-link");
  ASSERT_EQ(::link(live().c_str(), (root() / "hard-link").c_str()), 0);
  stdfs::create_symlink(live(), root() / "file-link");
  // Between operations the log does not exist: these links dangle.
  stdfs::create_symlink(live() + "-wal", root() / "wal-link");
  stdfs::create_symlink("data-link/workspace.sqlite3-wal", root() / "relative-wal-link");
  stdfs::create_symlink(root() / "wal-link", root() / "link-to-link");

  const tarvo::testing::WorkingFolder in_elsewhere(root() / "elsewhere");
  const std::vector<std::string> aliases = {
      live(),
      live() + "/",
      (data / "." / "workspace.sqlite3").string(),
      (data / "Workspace" / ".." / "workspace.sqlite3").string(),
      (root() / "elsewhere" / ".." / "data" / "workspace.sqlite3").string(),
      "../data/workspace.sqlite3",
      (root() / "data-link" / "workspace.sqlite3").string(),
      live() + "-wal",
      (root() / "data-link" / "workspace.sqlite3-shm").string(),
      (root() / "hard-link").string(),
      (root() / "file-link").string(),
      (root() / "wal-link").string(),
      (root() / "relative-wal-link").string(),
      (root() / "link-to-link").string(),
      // SQLite would take a file here for a stale journal and delete it.
      live() + "-journal",
      (root() / "data-link" / "workspace.sqlite3-journal").string(),
  };
  stdfs::create_directories(data / "Workspace");
  // Without a change watch no connection outlives an operation, the log is
  // gone in between and the log links dangle; with it, the watch connection
  // keeps the log and the links lead to it.
  const auto kept_watch = state().changes;
  kept_watch->forget();
  state().changes = nullptr;
  for (const auto& alias : aliases) {
    EXPECT_EQ(err("backup_catalog", {{"destination", alias}}), kSameAsLive) << alias;
    ASSERT_TRUE(live_catalog_intact("precious")) << alias;
    EXPECT_FALSE(stdfs::exists(live() + "-wal")) << alias;
  }
  state().changes = kept_watch;
  ok("list_catalog", {{"request", Json::object()}});
  ASSERT_TRUE(stdfs::exists(live() + "-wal"));
  for (const auto& alias : aliases) {
    EXPECT_EQ(err("backup_catalog", {{"destination", alias}}), kSameAsLive) << alias;
    ASSERT_TRUE(live_catalog_intact("precious")) << alias;
  }
}

TEST_F(BackupTest, PathsHoldingNulAreRefusedBeforeAnythingIsWritten) {
  project("precious");
  const std::string nul(1, '\0');
  // The system would read "q.db" and answer for the other name.
  EXPECT_EQ(err("backup_catalog", {{"destination", (root() / "new" / "q.db").string() + nul + "junk"}}),
            "Informe o caminho do backup.");
  EXPECT_EQ(err("backup_catalog", {{"destination", live() + "-wal" + nul + ".bak"}}), "Informe o caminho do backup.");
  EXPECT_FALSE(stdfs::exists(root() / "new"));
  const std::string source = version_5();
  EXPECT_EQ(err("restore_catalog", {{"source", source + nul + "x"}}), "O arquivo de backup não existe.");
  EXPECT_TRUE(live_catalog_intact("precious"));
}

TEST_F(BackupTest, AnAliasIsRefusedBeforeItsFolderIsMade) {
  stdfs::create_directory_symlink(data_dir(), root() / "data-link");
  const stdfs::path made = root() / "data-link" / "sub";
  EXPECT_EQ(err("backup_catalog", {{"destination", (made / ".." / "workspace.sqlite3").string()}}), kSameAsLive);
  EXPECT_FALSE(stdfs::exists(data_dir() / "sub"));
}

TEST_F(BackupTest, RestoredCatalogGetsItsIndexes) {
  const std::string bare = hand_built("bare.sqlite3", R"sql(
      CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, folder_path TEXT NOT NULL UNIQUE,
        created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, last_opened_at INTEGER NOT NULL, archived_at INTEGER,
        space_id TEXT);
      CREATE TABLE client_spaces (id TEXT PRIMARY KEY, name TEXT NOT NULL COLLATE NOCASE UNIQUE, created_at INTEGER NOT NULL);
      CREATE TABLE sessions (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, title TEXT NOT NULL, vund_session_id TEXT,
        vund_session_file TEXT, vund_title TEXT, vund_origin TEXT NOT NULL DEFAULT 'studio', forked_from_id TEXT,
        created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, last_opened_at INTEGER NOT NULL, archived_at INTEGER,
        space_id TEXT, space_override INTEGER NOT NULL DEFAULT 0);
      CREATE TABLE messages (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, ordinal INTEGER NOT NULL,
        payload TEXT NOT NULL, created_at INTEGER NOT NULL);
      CREATE TABLE vund_session_import_cache (session_id TEXT PRIMARY KEY, file_path TEXT NOT NULL UNIQUE,
        file_size INTEGER NOT NULL, modified_at INTEGER NOT NULL);
      PRAGMA user_version = 11;
    )sql");
  ok("restore_catalog", {{"source", bare}});
  for (const char* index : {"idx_projects_name", "idx_projects_updated", "idx_sessions_project_updated",
                            "idx_sessions_vund_file", "idx_messages_session_ordinal", "idx_sessions_title",
                            "idx_projects_space", "idx_sessions_space"}) {
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = '") + index + "'"), 1)
        << index;
  }
  // A conversation of a version-11 catalog has no revision yet: the empty one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('sessions') WHERE name = 'messages_revision'"), 1);
  // And the triggers that move it get there with the column.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'messages' AND name IN "
                  "('messages_revised_on_insert', 'messages_revised_on_delete', 'messages_revised_on_update')"),
            3);
}

TEST_F(BackupTest, RestoreRefusals) {
  project("live");
  EXPECT_EQ(err("restore_catalog", {{"source", (root() / "nothing").string()}}), "O arquivo de backup não existe.");
  EXPECT_EQ(err("restore_catalog", {{"source", root().string()}}), "O arquivo de backup não existe.");
  EXPECT_EQ(err("restore_catalog", {{"source", "  "}}), "O arquivo de backup não existe.");
  EXPECT_EQ(err("restore_catalog", {{"source", live()}}), "Escolha um backup diferente do catálogo ativo.");

  write_file(root() / "junk.sqlite3", std::string(8192, 'j'));
  EXPECT_EQ(err("restore_catalog", {{"source", (root() / "junk.sqlite3").string()}}),
            "não foi possível validar o backup do catálogo: file is not a database");
  const std::string newer = hand_built("v13.sqlite3",
                                       "CREATE TABLE projects (id TEXT); CREATE TABLE sessions (id TEXT); "
                                       "CREATE TABLE messages (id TEXT); PRAGMA user_version = 13;");
  EXPECT_EQ(err("restore_catalog", {{"source", newer}}), "o backup usa schema 13, mas esta versão suporta até 12");
  const std::string partial =
      hand_built("partial.sqlite3", "CREATE TABLE projects (id TEXT); CREATE TABLE sessions (id TEXT);");
  EXPECT_EQ(err("restore_catalog", {{"source", partial}}), "o backup não contém as tabelas obrigatórias do catálogo");

  EXPECT_TRUE(live_catalog_intact("live"));
  int files = 0;
  for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(data_dir())) {
    if (entry.path().filename().string().find("pre-restore") != std::string::npos) ++files;
  }
  EXPECT_EQ(files, 0);
}

TEST_F(BackupTest, RestoreRefusesTheLiveFileBehindALinkedDataFolder) {
  stdfs::create_directory_symlink(data_dir(), root() / "data-link");
  set_env("VUND_STUDIO_DATA_DIR", (root() / "data-link").string());
  auto linked = init_catalog(resolve_app_paths());
  ASSERT_TRUE(linked) << linked.error();
  project("live");
  auto refused = backup::restore_catalog_blocking(*linked, live());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Escolha um backup diferente do catálogo ativo.");
  EXPECT_TRUE(live_catalog_intact("live"));
}

// A backup others may read (an older version made them so) restores into
// a catalog that is its owner's alone from the moment it is copied; the
// picked file keeps its bits.
TEST_F(BackupTest, ARestoredCatalogIsReadableByItsOwnerAlone) {
  struct Umask {
    mode_t before = ::umask(022);
    ~Umask() { ::umask(before); }
  } umask;
  project("before restore");
  const std::string source = version_5();
  ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
  const auto bits = [](const stdfs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000;
  };
  ok("restore_catalog", {{"source", source}});
  EXPECT_EQ(bits(live()), 0600u);
  EXPECT_EQ(bits(source), 0644u);
  for (const auto& entry : stdfs::directory_iterator(data_dir())) {
    EXPECT_EQ(bits(entry.path()) & 077, 0u) << entry.path().filename();
  }
}

TEST_F(BackupTest, RestoresAnOlderVersionAndKeepsThePreRestoreCopy) {
  project("before restore");
  const std::string source = version_5();
  const std::string pre = ok("restore_catalog", {{"source", source}});
  const std::string prefix = live() + ".pre-restore-";
  ASSERT_EQ(pre.substr(0, prefix.size()), prefix);
  EXPECT_EQ(pre.size(), prefix.size() + 36 + 4);
  EXPECT_EQ(pre.substr(pre.size() - 4), ".bak");
  EXPECT_TRUE(stdfs::exists(pre));

  EXPECT_EQ(count("PRAGMA user_version"), 12);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('client_spaces', 'vund_session_import_cache')"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vund_session_import_cache"), 0);
  EXPECT_EQ(count("SELECT space_override FROM sessions"), 0);
  EXPECT_EQ(text("SELECT vund_origin FROM sessions"), "vund");
  EXPECT_TRUE(live_catalog_intact("Restored"));

  // The set-aside copy is the earlier catalog.
  auto old = sqlite::Db::open_file(pre);
  auto name = old->prepare("SELECT name FROM projects");
  ASSERT_TRUE(name->first_row());
  EXPECT_EQ(*name->text(0), "before restore");

  const std::string second = ok("restore_catalog", {{"source", source}});
  EXPECT_NE(second, pre);
  EXPECT_TRUE(stdfs::exists(second));
}

// Copies that a killed backup or restore left are removed by the next one
// once old; pre-restore copies are kept for good.
TEST_F(BackupTest, CopiesThatKilledBackupsAndRestoresLeftGoWithTheNextOne) {
  project("kept");
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const stdfs::path live_path = live();
  const auto folder = live_path.parent_path();
  const std::string staged = live_path.filename().string() + ".restoring-" + id + ".tmp";
  const auto backups = root() / "backups";
  const std::string copy = ".b.sqlite3." + id + ".tmp";
  const std::string young = live_path.filename().string() + ".restoring-7c9e6679-7425-40de-944b-e07fc1f90ae7.tmp";
  const std::string pre_restore = live_path.filename().string() + ".pre-restore-" + id + ".bak";
  for (const auto& name : {staged, staged + "-journal", young, pre_restore}) write_file(folder / name, "cut");
  for (const auto& name : {copy, copy + "-wal", std::string(".b.sqlite3.tmp")}) write_file(backups / name, "cut");
  for (const auto& name : {staged, staged + "-journal", pre_restore}) tarvo::testing::backdate(folder / name);
  for (const auto& name : {copy, copy + "-wal", std::string(".b.sqlite3.tmp")}) tarvo::testing::backdate(backups / name);

  const std::string dest = (backups / "b.sqlite3").string();
  ok("backup_catalog", {{"destination", dest}});
  EXPECT_FALSE(stdfs::exists(backups / copy));
  EXPECT_FALSE(stdfs::exists(backups / (copy + "-wal")));
  EXPECT_TRUE(stdfs::exists(backups / ".b.sqlite3.tmp"));  // not a name the backup gives

  ok("restore_catalog", {{"source", dest}});
  EXPECT_FALSE(stdfs::exists(folder / staged));
  EXPECT_FALSE(stdfs::exists(folder / (staged + "-journal")));
  EXPECT_TRUE(stdfs::exists(folder / young));  // may be a running restore's
  EXPECT_TRUE(stdfs::exists(folder / pre_restore));
}

TEST_F(BackupTest, ASlowBackupKeepsItsCopyWhileAnotherIntoTheSameFolderRuns) {
  project("kept");
  const auto backups = root() / "backups";
  const std::string dest = (backups / "b.sqlite3").string();
  // The first backup's copy looks older than any backup takes when a second
  // one of the same file starts (another window; a large catalog, a slow
  // disk).
  std::vector<std::string> copies;
  Result<std::string> second = fail("não rodou");
  {
    const tarvo::testing::RaceAt slow(test_hooks::Race::backup_rename, [&] {
      if (!copies.empty()) return;
      for (const auto& e : stdfs::directory_iterator(backups)) copies.push_back(e.path().filename().string());
      for (const auto& name : copies) tarvo::testing::backdate(backups / name);
      second = backup::backup_catalog_blocking(*state_, dest);
    });
    EXPECT_EQ(ok("backup_catalog", {{"destination", dest}}), dest);
  }
  EXPECT_EQ(copies.size(), 1u);
  EXPECT_TRUE(second) << (second ? "" : second.error());
  EXPECT_TRUE(backup::integrity_ok(dest));
}

TEST_F(BackupTest, PreRestoreCopyHoldsChangesStillInTheLog) {
  // A second open connection keeps SQLite from folding the log on close.
  auto holder = raw();
  ASSERT_TRUE(holder.exec("PRAGMA journal_mode = WAL"));
  project("only in the log");
  ASSERT_GT(stdfs::file_size(live() + "-wal"), 0u);

  const std::string pre = ok("restore_catalog", {{"source", version_5()}});
  auto old = sqlite::Db::open_file(pre);
  auto name = old->prepare("SELECT name FROM projects");
  ASSERT_TRUE(name->first_row()) << "the pre-restore copy lost a committed project";
  EXPECT_EQ(*name->text(0), "only in the log");
}

// Another window's catalog operation opened the catalog before a restore
// and commits after it: its write, answered as saved, must be in the live
// catalog or in the pre-restore copy, never in a file nobody reads again.
// Here the restore waits for that operation, and says so once the wait is
// over.
TEST_F(BackupTest, ARestoreNeverSwapsTheFileUnderAnotherWindowsOperation) {
  set_env("TARVO_TEST_LOCK_WAIT_MS", "50");
  const std::string project_id = project("before restore")["id"];
  const std::string source = version_5();
  CatalogState other = state();  // the other window: its own lock and watch
  other.catalog_lock = std::make_shared<CatalogLock>("catalog", kCatalogUnavailable);
  other.changes = std::make_shared<ChangeWatch>();
  Result<Json> restored = Json();
  auto saved = run_catalog_blocking<Json>(other, [&](const CatalogState& s) -> Result<Json> {
    auto db = TRY(open(s));
    restored = call("restore_catalog", {{"source", source}});
    TRYV(db.exec("UPDATE projects SET name = 'saved meanwhile' WHERE id = '" + project_id + "'"));
    return Json();
  });
  ASSERT_TRUE(saved) << saved.error();
  int64_t landed = count("SELECT COUNT(*) FROM projects WHERE name = 'saved meanwhile'");
  if (restored) {
    // A copy that no longer reads holds nothing.
    if (auto aside = sqlite::Db::open_file(restored->get<std::string>())) {
      auto stmt = aside->prepare("SELECT COUNT(*) FROM projects WHERE name = 'saved meanwhile'");
      if (stmt && stmt->first_row()) landed += stmt->integer(0).value_or(0);
    }
  } else {
    EXPECT_EQ(restored.error(), kCatalogInUse);
  }
  EXPECT_EQ(landed, 1) << "a write answered as saved went to a file the restore replaced";
}

// The fold into the live file fails (a full disk) after writing part of the
// log's pages: the log still holds the catalog's last commits, and the
// pre-restore copy must keep them rather than lose the log.
TEST_F(BackupTest, PreRestoreCopyKeepsTheLogWhenItCouldNotBeFolded) {
  const std::string source = version_5();
  auto holder = raw();
  ASSERT_TRUE(holder.exec("PRAGMA journal_mode = WAL"));
  project("only in the log");
  ASSERT_TRUE(holder.exec("CREATE TABLE filler (x); INSERT INTO filler VALUES (zeroblob(300000));"));
  const auto live_size = stdfs::file_size(live());
  ASSERT_LT(stdfs::file_size(source), live_size);

  Result<std::string> pre;
  {
    const tarvo::testing::FileSizeLimit full(live_size + 100 * 1024);
    // The last connection's own fold fails too: only the log holds them.
    holder.close();
    ASSERT_GT(stdfs::file_size(live() + "-wal"), 300000u);
    pre = backup::restore_catalog_blocking(state(), source);
  }
  ASSERT_TRUE(pre) << pre.error();
  EXPECT_TRUE(live_catalog_intact("Restored"));
  auto old = sqlite::Db::open_file(*pre);
  ASSERT_TRUE(old);
  auto name = old->prepare("SELECT name FROM projects");
  ASSERT_TRUE(name) << name.error();
  ASSERT_TRUE(name->first_row()) << "the pre-restore copy lost a committed project";
  EXPECT_EQ(*name->text(0), "only in the log");
  EXPECT_TRUE(backup::integrity_ok(*pre));
}

// A backup in WAL mode (a copy of a live catalog's file) is migrated through
// a log of its own. When folding that log into the copy fails (a full disk),
// the file put under the catalog's name must not be the copy without it.
TEST_F(BackupTest, ARestoredCopyIsWholeWithoutItsMigrationLog) {
  project("live");
  const std::string source =
      version_5("v5-wal.sqlite3",
                "PRAGMA journal_mode = WAL; CREATE TABLE filler (x); INSERT INTO filler VALUES (zeroblob(2000000));");
  Result<std::string> restored;
  {
    const tarvo::testing::FileSizeLimit full(stdfs::file_size(source) + 40 * 1024);
    restored = backup::restore_catalog_blocking(state(), source);
  }
  ASSERT_TRUE(backup::integrity_ok(live()));
  EXPECT_TRUE(live_catalog_intact(restored ? "Restored" : "live")) << (restored ? *restored : restored.error());
}

// The picked backup's bytes (their digest), its log's and their times, and whether SQLite
// has left an index of its own beside it.
struct PickedFiles {
  explicit PickedFiles(const stdfs::path& file) {
    for (const char* suffix : {"", "-wal", "-journal"}) {
      const stdfs::path path = file.native() + suffix;
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) continue;
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      entries.push_back(path.string() + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " " + hash::sha256_hex(bytes));
    }
    shm = stdfs::exists(file.native() + "-shm");
  }
  bool operator==(const PickedFiles&) const = default;
  std::vector<std::string> entries;
  bool shm = false;
};

// A copy of a catalog taken while a program had it open: the backup file
// with a log or a hot journal beside it. Restoring reads what they hold
// together, and leaves every byte the user picked as it was.
TEST_F(BackupTest, RestoreLeavesThePickedBackupAndItsCompanionsAsTheyWere) {
  project("live");
  struct Case {
    const char* name;
    const char* writes;  // left open while the files are copied
    const char* restored;
  };
  const Case cases[] = {
      {"in-log", "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; UPDATE projects SET name = 'From the log';",
       "From the log"},
      // A small cache spills the unfinished change into the file itself.
      {"torn", "PRAGMA cache_size = 2; BEGIN; UPDATE projects SET name = 'Torn'; CREATE TABLE filler (x); "
               "INSERT INTO filler WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
               "SELECT zeroblob(3000) FROM n;",
       "Restored"},
  };
  for (const auto& c : cases) {
    const stdfs::path made = version_5(std::string(c.name) + "-made.sqlite3");
    const stdfs::path picked = root() / "picked" / (std::string(c.name) + ".sqlite3");
    stdfs::create_directories(picked.parent_path());
    {
      auto writer = sqlite::Db::open_file(made);
      ASSERT_TRUE(writer->exec(c.writes)) << c.name;
      for (const char* suffix : {"", "-wal", "-journal"}) {
        if (stdfs::exists(made.native() + suffix)) stdfs::copy_file(made.native() + suffix, picked.native() + suffix);
      }
    }
    ASSERT_TRUE(stdfs::exists(picked.native() + "-wal") || stdfs::exists(picked.native() + "-journal")) << c.name;
    const PickedFiles before(picked);
    ok("restore_catalog", {{"source", picked.string()}});
    EXPECT_TRUE(live_catalog_intact(c.restored)) << c.name;
    EXPECT_EQ(PickedFiles(picked), before) << c.name;
  }
}

TEST_F(BackupTest, BackupThenRestoreRoundTrip) {
  const Json p = project("round");
  ok("save_session_messages",
     {{"request", {{"sessionId", p["sessions"][0]["id"]}, {"messages", {{{"role", "user"}, {"n", 1.0}}}}}}});
  const std::string dest = (root() / "round.sqlite3").string();
  ok("backup_catalog", {{"destination", dest}});
  ok("delete_project_record", {{"projectId", p["id"]}});
  ok("restore_catalog", {{"source", dest}});
  EXPECT_TRUE(live_catalog_intact("round"));
  EXPECT_EQ(ok("load_session_messages", {{"sessionId", p["sessions"][0]["id"]}}).dump(), R"([{"n":1.0,"role":"user"}])");
  // The copy and the catalog put back have the triggers that move a
  // conversation's revision.
  {
    auto copy = sqlite::Db::open_file(dest);
    ASSERT_TRUE(copy);
    auto triggers = copy->prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'messages_revised_on_%'");
    ASSERT_TRUE(triggers && triggers->first_row());
    EXPECT_EQ(triggers->integer(0).value_or(0), 3);
  }
  const Json read = ok("load_session_messages", {{"sessionId", p["sessions"][0]["id"]}, {"withRevision", true}});
  ASSERT_TRUE(raw().exec("UPDATE messages SET payload = '{}'"));
  EXPECT_NE(ok("load_session_messages", {{"sessionId", p["sessions"][0]["id"]}, {"withRevision", true}})["revision"],
            read["revision"]);
}

}  // namespace
}  // namespace tarvo::catalog
