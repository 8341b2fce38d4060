#include "memory_explorer/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "memory_env.h"
#include "memory_explorer/paths/paths.h"
#include "support/fd.h"
#include "support/hash.h"
#include "support/sqlite.h"

namespace tarvo::memory_explorer {
namespace {

namespace t = texts;
using testing::error_of;
using testing::kAgentSchema;
using testing::MemoryTest;

class DatabaseTest : public MemoryTest {};

TEST_F(DatabaseTest, OpensReadOnlyAndCannotWrite) {
  {
    auto db = create_database();
    add_thread(db, "t1", "/home/ana/app");
  }
  auto db = open_memory_db(source());
  ASSERT_TRUE(db) << db.error();
  EXPECT_FALSE(db->exec("INSERT INTO threads (id, cwd, source_kind) VALUES ('t2', '/x', 'cli')"));
  EXPECT_FALSE(db->exec("PRAGMA query_only = 0; INSERT INTO threads (id, cwd, source_kind) VALUES ('t2', '/x', 'c')"));
  EXPECT_EQ(query_project_rows(*db).value().rows.size(), 1u);
}

// What the profile folder holds: each entry's kind, modification time, and
// the digest of its bytes or its link target. A refused open leaves all of it as it was.
std::map<std::string, std::string> profile_state(const stdfs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    struct stat info {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0);
    std::string state = std::to_string(info.st_mode) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                        std::to_string(info.st_mtim.tv_nsec) + " ";
    if (S_ISLNK(info.st_mode)) {
      state += stdfs::read_symlink(entry.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      std::ifstream in(entry.path(), std::ios::binary);
      state += hash::sha256_hex(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    out[entry.path().filename()] = state;
  }
  return out;
}

// A database left as a crash in the middle of a transaction leaves it: pages
// of the transaction already in the file and the hot journal that undoes
// them beside it. Only a connection that may write rolls it back.
void leave_a_hot_journal(const stdfs::path& database, const stdfs::path& scratch) {
  auto db = sqlite::Db::open_file(scratch).value();
  ASSERT_TRUE(db.exec(kAgentSchema));
  ASSERT_TRUE(
      db.exec("PRAGMA journal_mode = DELETE; PRAGMA cache_size = 2; BEGIN;"
              "INSERT INTO threads (id, cwd, source_kind) WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL"
              " SELECT n + 1 FROM c WHERE n < 200) SELECT n, zeroblob(2000), 'cli' FROM c"));
  stdfs::path journal = scratch;
  journal += "-journal";
  ASSERT_TRUE(stdfs::exists(journal));
  stdfs::copy_file(scratch, database);
  stdfs::path hot = database;
  hot += "-journal";
  stdfs::copy_file(journal, hot);
  ASSERT_TRUE(db.exec("ROLLBACK"));
}

// Whatever stands where the agent's database should be, a refusal answers
// its own text and leaves the profile folder as it found it: nothing
// rolled back, created, locked open or written.
TEST_F(DatabaseTest, RefusesWhatIsNotTheAgentsDatabaseAndLeavesItAsItWas) {
  const stdfs::path real = root() / "real.db";
  {
    auto db = sqlite::Db::open_file(real).value();
    ASSERT_TRUE(db.exec(kAgentSchema));
  }
  const std::string database_bytes = read_file(real);
  Fd fifo_writer;  // keeps a reader of the FIFO from waiting for one
  std::optional<sqlite::Db> locker;
  const struct {
    const char* what;
    std::function<void()> make;
    std::string_view answer;
  } cases[] = {
      {"missing", [] {}, t::kDatabaseMissing},
      {"a link to a database", [&] { stdfs::create_symlink(real, database_path()); }, t::kDatabaseNotRegular},
      {"a folder", [&] { stdfs::create_directory(database_path()); }, t::kDatabaseNotRegular},
      {"a FIFO with bytes waiting",
       [&] {
         ASSERT_EQ(::mkfifo(database_path().c_str(), 0600), 0);
         fifo_writer = Fd(::open(database_path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
         ASSERT_TRUE(fifo_writer);
         ASSERT_EQ(::write(fifo_writer.get(), database_bytes.data(), 4096), 4096);
       },
       t::kDatabaseNotRegular},
      {"bytes that are no database", [&] { write_file(database_path(), std::string(4096, 'x')); },
       t::kSchemaPrepareFailed},
      {"a damaged first page",
       [&] {
         std::string damaged = database_bytes;
         std::fill(damaged.begin() + 100, damaged.begin() + 4096, '\xff');
         write_file(database_path(), damaged);
       },
       t::kSchemaPrepareFailed},
      {"a crash's hot journal", [&] { leave_a_hot_journal(database_path(), root() / "crashed.db"); },
       t::kSchemaPrepareFailed},
      {"locked by a writer",
       [&] {
         stdfs::copy_file(real, database_path());
         locker = sqlite::Db::open_file(database_path()).value();
         ASSERT_TRUE(locker->exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"));
       },
       t::kSchemaPrepareFailed},
      {"a view in place of a table",
       [&] {
         auto db = sqlite::Db::open_file(database_path()).value();
         ASSERT_TRUE(
             db.exec("CREATE VIEW threads (id, cwd, source_kind) AS SELECT 1, 2, 3;"
                     "CREATE TABLE stage1_outputs (thread_id TEXT, source_updated_at INTEGER,"
                     " raw_memory TEXT, rollout_summary TEXT, rollout_slug TEXT, generated_at INTEGER);"));
       },
       t::kSchemaIncompatible},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::remove_all(profile());
    stdfs::create_directories(profile());
    c.make();
    const auto before = profile_state(profile());
    EXPECT_EQ(error_of(open_memory_db(source())), c.answer);
    EXPECT_EQ(profile_state(profile()), before);
    fifo_writer = Fd();
    locker.reset();
  }
  EXPECT_EQ(read_file(real), database_bytes);
}

TEST_F(DatabaseTest, TheDatabaseFolderIsCheckedFromItsRoot) {
  auto src = source();
  stdfs::create_directories(root() / "elsewhere");
  stdfs::create_directory_symlink(root() / "elsewhere", profile() / "data");
  src.database_path = src.profile_dir / "data/agent.db";
  EXPECT_EQ(error_of(open_memory_db(src)), t::kSymlink);
  src.database_path = root() / "elsewhere/agent.db";
  EXPECT_EQ(error_of(open_memory_db(src)), vund::dir_texts::kOutsideRoot);
}

TEST_F(DatabaseTest, SchemaMustHoldTheColumnsRead) {
  const struct {
    const char* schema;
    std::string_view answer;
  } cases[] = {
      {"CREATE TABLE threads (id TEXT, cwd TEXT, source_kind TEXT);"
       "CREATE TABLE stage1_outputs (thread_id TEXT, source_updated_at INTEGER, raw_memory TEXT,"
       " rollout_summary TEXT, generated_at INTEGER);",
       t::kSchemaIncompatible},
      {"CREATE TABLE threads (id TEXT, CWD TEXT, source_kind TEXT);", t::kSchemaIncompatible},
      {"CREATE TABLE threads (id TEXT, cwd TEXT, source_kind TEXT);", t::kSchemaIncompatible},
      {"CREATE TABLE other (x);", t::kSchemaIncompatible},
      // A view that never ends, in place of a table.
      {"CREATE VIEW threads (id, cwd, source_kind) AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
       "FROM c) SELECT n, 'x', 'cli' FROM c;"
       "CREATE TABLE stage1_outputs (thread_id TEXT, source_updated_at INTEGER, raw_memory TEXT,"
       " rollout_summary TEXT, rollout_slug TEXT, generated_at INTEGER);",
       t::kSchemaIncompatible},
      {"CREATE TABLE threads (id TEXT, cwd TEXT, source_kind TEXT, extra TEXT);"
       "CREATE TABLE stage1_outputs (thread_id TEXT, source_updated_at INTEGER, raw_memory TEXT,"
       " rollout_summary TEXT, rollout_slug TEXT, generated_at INTEGER, more INTEGER);",
       "ok"},
  };
  for (const auto& c : cases) {
    stdfs::remove(database_path());
    { create_database(c.schema); }
    EXPECT_EQ(error_of(open_memory_db(source())), c.answer) << c.schema;
  }
  stdfs::remove(database_path());
  write_file(database_path(), std::string(4096, 'x'));
  EXPECT_EQ(error_of(open_memory_db(source())), t::kSchemaPrepareFailed);
}

TEST_F(DatabaseTest, StatementsEndAtTheDeadline) {
  { create_database(); }
  auto src = source();
  src.query_deadline = std::chrono::milliseconds(100);
  auto db = open_memory_db(src);
  ASSERT_TRUE(db) << db.error();
  auto st = db->prepare("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT COUNT(*) FROM c");
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->step());
}

TEST_F(DatabaseTest, ProjectRowsCountThreadsAndRecordsWithContent) {
  {
    auto db = create_database();
    add_record(db, {.thread_id = "a1", .cwd = "/b/app"});
    add_record(db, {.thread_id = "a2", .cwd = "/b/app", .raw = "  ", .summary = "resumo"});
    add_record(db, {.thread_id = "a3", .cwd = "/b/app", .raw = "   ", .summary = std::nullopt});
    add_record(db, {.thread_id = "a4", .cwd = "/b/app", .raw = std::nullopt, .summary = std::nullopt});
    add_thread(db, "a5", "/b/app");
    add_thread(db, "b1", "/A/x");
    add_thread(db, "c1", "   ");
    ASSERT_TRUE(db.exec("INSERT INTO threads (id, cwd, source_kind) VALUES ('c2', NULL, 'cli')"));
  }
  auto db = open_memory_db(source()).value();
  auto found = query_project_rows(db).value();
  EXPECT_FALSE(found.truncated);
  ASSERT_EQ(found.rows.size(), 2u);
  EXPECT_EQ(found.rows[0].cwd, "/A/x");  // letter case ignored in the order
  EXPECT_EQ(found.rows[0].thread_count, 1u);
  EXPECT_EQ(found.rows[0].memory_records, 0u);
  EXPECT_EQ(found.rows[1].cwd, "/b/app");
  EXPECT_EQ(found.rows[1].thread_count, 5u);
  EXPECT_EQ(found.rows[1].memory_records, 2u);
}

TEST_F(DatabaseTest, AFolderThatIsNotTextSpoilsTheList) {
  // A blob, and text that is not UTF-8.
  for (const char* value : {"X'2F62'", "CAST(X'2FFF' AS TEXT)"}) {
    stdfs::remove(database_path());
    {
      auto db = create_database();
      add_thread(db, "a", "/ok");
      ASSERT_TRUE(db.exec(std::string("INSERT INTO threads (id, cwd, source_kind) VALUES ('b', ") + value + ", 'cli')"));
    }
    auto db = open_memory_db(source()).value();
    EXPECT_EQ(error_of(query_project_rows(db)), t::kInvalidOrigin) << value;
  }
}

TEST_F(DatabaseTest, ProjectLookupByIdentifier) {
  {
    auto db = create_database();
    add_thread(db, "a", "/home/ana/app");
  }
  auto db = open_memory_db(source()).value();
  const auto id = opaque_project_id("/home/ana/app");
  EXPECT_EQ(project_for_id(db, id).value_or("?"), "/home/ana/app");
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(error_of(project_for_id(db, upper)), t::kProjectGone);
  EXPECT_EQ(error_of(project_for_id(db, opaque_project_id("/other"))), t::kProjectGone);
  EXPECT_EQ(error_of(project_for_id(db, id.substr(1))), t::kInvalidProjectId);
  EXPECT_EQ(error_of(project_for_id(db, id.substr(1) + "z")), t::kInvalidProjectId);
}

TEST_F(DatabaseTest, TwentyThousandAndOneFoldersAreCut) {
  {
    auto db = create_database();
    ASSERT_TRUE(db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO threads (id, cwd, source_kind) SELECT 't' || i, printf('/p/%05d', i), 'cli' FROM n"));
  }
  // Three queries over 20,001 rows under a sanitizer on a loaded machine
  // may outlast the command's deadline, which is not what this tests.
  auto src = source();
  src.query_deadline = std::chrono::minutes(10);
  auto db = open_memory_db(src).value();
  auto found = query_project_rows(db).value();
  EXPECT_TRUE(found.truncated);
  ASSERT_EQ(found.rows.size(), 20000u);
  EXPECT_EQ(found.rows.back().cwd, "/p/19999");
  EXPECT_EQ(project_for_id(db, opaque_project_id("/p/19999")).value_or("?"), "/p/19999");
  EXPECT_EQ(error_of(project_for_id(db, opaque_project_id("/p/20000"))), t::kBeyondProjectCap);
}

}  // namespace
}  // namespace tarvo::memory_explorer
