#include "catalog/message_counts.h"

#include <gtest/gtest.h>

#include <map>

#include "catalog/database.h"
#include "catalog_env.h"
#include "support/process.h"

namespace tarvo::catalog {
namespace {

namespace stdfs = std::filesystem;
using testing::CatalogTest;

// Run with counts read one session at a time (a large limit) and with the
// whole message index read at once (limit 0), which keeps every count.
class MessageCountsTest : public CatalogTest, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    state().message_counts = std::make_shared<MessageCounts>(GetParam());
    a_ = project("a");
    b_ = project("b");
    a1_ = a_["sessions"][0]["id"];
    b1_ = b_["sessions"][0]["id"];
    a2_ = ok("create_session", {{"request", {{"projectId", a_["id"]}, {"title", "a2"}}}})["id"];
    save(a1_, 2);
    save(a2_, 3);
    save(b1_, 4);
    expect_exact();  // every count now known
  }

  void save(const std::string& session, int n) {
    Json messages = Json::array();
    for (int i = 0; i < n; ++i) messages.push_back({{"role", "user"}, {"content", "m" + std::to_string(i)}});
    ok("save_session_messages", {{"request", {{"sessionId", session}, {"messages", messages}}}});
  }

  // messageCount of every listed session, archived ones included.
  std::map<std::string, int64_t> listed() {
    std::map<std::string, int64_t> out;
    const Json snapshot = ok("list_catalog", {{"request", {{"includeArchived", true}}}});
    for (const auto& p : snapshot["projects"]) {
      for (const auto& s : p["sessions"]) out[s["id"]] = s["messageCount"];
    }
    return out;
  }

  // The same counted by the database, on a connection of its own.
  std::map<std::string, int64_t> counted() {
    std::map<std::string, int64_t> out;
    auto db = raw();
    auto st = db.prepare("SELECT s.id, (SELECT COUNT(*) FROM messages m WHERE m.session_id = s.id) FROM sessions s");
    EXPECT_TRUE(st) << st.error();
    while (st->step().value_or(false)) out[*st->text(0)] = *st->integer(1);
    return out;
  }

  void expect_exact() {
    const auto expected = counted();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(listed(), expected);
  }

  void insert_message(sqlite::Db& db, const std::string& session, int ordinal) {
    auto st = db.prepare(
        "INSERT INTO messages (id, session_id, ordinal, payload, created_at) VALUES (?1, ?2, ?3, '{}', 1)");
    ASSERT_TRUE(st) << st.error();
    st->bind(1, session + "-extra-" + std::to_string(ordinal)).bind(2, session).bind(3, int64_t{ordinal});
    ASSERT_TRUE(st->run());
  }

  Json a_, b_;
  std::string a1_, a2_, b1_;
};

INSTANTIATE_TEST_SUITE_P(ReadEach, MessageCountsTest, ::testing::Values(size_t{1000}));
INSTANTIATE_TEST_SUITE_P(ReadAll, MessageCountsTest, ::testing::Values(size_t{0}));

TEST_P(MessageCountsTest, OwnWritesShowAtTheNextListing) {
  save(a1_, 5);
  expect_exact();
  save(a1_, 1);
  expect_exact();
  save(a1_, 1);  // unchanged: nothing written
  expect_exact();

  const Json clone = ok("clone_session_record", {{"request",
                                                  {{"sourceSessionId", a2_},
                                                   {"title", "copy"},
                                                   {"preserveLineage", true},
                                                   {"messages", {"x", "y", "z", "w"}}}}});
  expect_exact();
  EXPECT_EQ(clone["messageCount"], 4);

  ok("delete_session_record", {{"sessionId", a2_}});
  expect_exact();
  ok("create_session", {{"request", {{"projectId", b_["id"]}, {"title", "new"}}}});
  ok("set_session_archived", {{"sessionId", b1_}, {"archived", true}});
  expect_exact();
  ok("delete_project_record", {{"projectId", a_["id"]}});
  expect_exact();
}

// A session deleted with its messages by a cascade and inserted again with
// the same id on one of our connections (as no command does, but the
// import's deletes are cascades like this one) has no messages.
TEST_P(MessageCountsTest, CascadesOnOurConnectionsAreSeen) {
  {
    auto db = open(state());
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(db->exec("DELETE FROM projects WHERE id = '" + b_["id"].get<std::string>() + "'"));
    ASSERT_TRUE(db->exec("INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at) "
                         "SELECT '" + b_["id"].get<std::string>() + "', 'b', 'elsewhere', 1, 1, 1"));
    ASSERT_TRUE(db->exec("INSERT INTO sessions (id, project_id, title, created_at, updated_at, last_opened_at) "
                         "VALUES ('" + b1_ + "', '" + b_["id"].get<std::string>() + "', 'again', 1, 1, 1)"));
  }
  expect_exact();
  EXPECT_EQ(listed()[b1_], 0);
}

TEST_P(MessageCountsTest, WritesOfAnotherConnectionShowAtTheNextListing) {
  {
    auto other = raw();
    insert_message(other, a1_, 10);
    insert_message(other, b1_, 10);
  }
  expect_exact();
  ASSERT_TRUE(raw().exec("DELETE FROM messages WHERE session_id = '" + a2_ + "'"));
  expect_exact();

  // Another process.
  process::RunOptions run;
  run.spawn.argv = {tarvo::testing::python3(), "-c",
                    "import sqlite3, sys\n"
                    "db = sqlite3.connect(sys.argv[1])\n"
                    "db.execute(\"INSERT INTO messages VALUES ('py', ?, 50, '{}', 1)\", (sys.argv[2],))\n"
                    "db.commit()\n",
                    state().database_path.string(), b1_};
  auto done = process::run_bounded(run, process::deadline_in(std::chrono::seconds(60)));
  ASSERT_TRUE(done) << done.error();
  ASSERT_TRUE(done->status.success()) << done->err;
  expect_exact();
}

// Commits elsewhere that leave the messages alone keep every count; one
// that writes messages, or a log started over, has them read again.
TEST_P(MessageCountsTest, CommitsElsewhereAreRecountedOnlyWhenTheyWriteMessages) {
  MessageCounts& counts = *state().message_counts;
  const uint64_t before = counts.readings();
  ASSERT_TRUE(raw().exec("UPDATE projects SET name = 'renamed' WHERE id = '" + a_["id"].get<std::string>() + "'"));
  ASSERT_TRUE(raw().exec("UPDATE sessions SET title = 'renamed' WHERE id = '" + b1_ + "'"));
  expect_exact();
  EXPECT_EQ(counts.readings(), before);

  {
    auto other = raw();
    insert_message(other, a2_, 40);
  }
  expect_exact();
  EXPECT_GT(counts.readings(), before);

  const struct {
    const char* what;
    std::string sql;
  } changes[] = {
      {"a message removed", "DELETE FROM messages WHERE session_id = '" + b1_ + "' AND ordinal = 0"},
      {"a message moved to another session", "UPDATE messages SET session_id = '" + a1_ + "' WHERE session_id = '" + b1_ + "' AND ordinal = 1"},
      {"after the log started over",
       "UPDATE projects SET name = 'x' WHERE id = '" + b_["id"].get<std::string>() + "'; PRAGMA wal_checkpoint(TRUNCATE); "
       "INSERT INTO messages (id, session_id, ordinal, payload, created_at) VALUES ('late', '" + a1_ + "', 90, '{}', 1)"},
      {"many pages written", "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 400) "
                             "INSERT INTO messages (id, session_id, ordinal, payload, created_at) "
                             "SELECT 'bulk-' || v, '" + a2_ + "', 100 + v, printf('%.2000c', 'x'), 1 FROM n"},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    ASSERT_TRUE(raw().exec(change.sql));
    expect_exact();
  }
}

// Another connection commits while one of ours is open and writes too: its
// commit must not pass for ours.
TEST_P(MessageCountsTest, ACommitElsewhereWhileOurConnectionIsOpenIsSeen) {
  {
    auto ours = open(state());
    ASSERT_TRUE(ours) << ours.error();
    auto other = raw();
    insert_message(other, a1_, 20);
    ASSERT_TRUE(ours->exec("UPDATE sessions SET title = 'renamed' WHERE id = '" + a2_ + "'"));
  }
  expect_exact();

  // The same with the other commit landing after ours.
  {
    auto ours = open(state());
    ASSERT_TRUE(ours) << ours.error();
    ASSERT_TRUE(ours->exec("UPDATE sessions SET title = 'again' WHERE id = '" + a2_ + "'"));
    auto other = raw();
    insert_message(other, b1_, 20);
  }
  expect_exact();
}

TEST_P(MessageCountsTest, ARestoredCatalogIsCountedAfresh) {
  const std::string backup = (root() / "before.sqlite3").string();
  ok("backup_catalog", {{"destination", backup}});
  save(a1_, 7);
  ok("delete_session_record", {{"sessionId", b1_}});
  expect_exact();
  ok("restore_catalog", {{"source", backup}});
  expect_exact();
  EXPECT_EQ(listed()[a1_], 2);
}

// Another process restores: the file under the catalog's name is replaced
// while ours still watches the old one, and a connection of that process
// keeps its changes in the new file's log.
TEST_P(MessageCountsTest, AFileReplacedUnderItsNameIsCountedAfreshAndItsLogKept) {
  const stdfs::path live = state().database_path;
  const std::string copy = (root() / "copy.sqlite3").string();
  ok("backup_catalog", {{"destination", copy}});
  {
    auto edited = sqlite::Db::open_file(copy);
    ASSERT_TRUE(edited);
    insert_message(*edited, a1_, 30);
  }
  stdfs::rename(live, root() / "set-aside.sqlite3");
  for (const char* suffix : {"-wal", "-shm"}) stdfs::remove(live.string() + suffix);
  stdfs::copy_file(copy, live);

  auto holder = sqlite::Db::open_file(live);
  ASSERT_TRUE(holder);
  ASSERT_TRUE(holder->exec("PRAGMA journal_mode = WAL"));
  insert_message(*holder, b1_, 30);
  expect_exact();
  EXPECT_EQ(listed()[a1_], 3);
  EXPECT_EQ(listed()[b1_], 5);
  // Whatever ours did on letting go of the old file, the new log is intact.
  ASSERT_TRUE(stdfs::exists(live.string() + "-wal"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE session_id = '" + b1_ + "'"), 5);
}

}  // namespace
}  // namespace tarvo::catalog
