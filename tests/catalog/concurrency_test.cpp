// The catalog shared with other processes: a write blocked by another
// process's lock waits for it, instances started together all open, and a
// new file turned to WAL while another process holds it waits too.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "catalog/database.h"
#include "catalog_env.h"
#include "support/process.h"
#include "testlib/invoke_script.h"
#include "testlib/lock_waiter.h"

namespace tarvo::catalog {
namespace {

using testing::CatalogTest;

// Another process holding the catalog's write lock for `seconds`; the
// constructor returns once the lock is held.
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& database, double seconds) {
    process::SpawnOptions spawn;
    spawn.argv = {tarvo::testing::python3(), "-c",
                  "import sqlite3, sys, time\n"
                  "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                  "c.execute('BEGIN IMMEDIATE')\n"
                  "print('held', flush=True)\n"
                  "time.sleep(float(sys.argv[2]))\n"
                  "c.execute('COMMIT')\n",
                  database.string(), std::to_string(seconds)};
    spawn.stderr_mode = process::Stdio::inherit;
    child_.emplace(std::move(process::Child::spawn(spawn).value()));
    // Kept open until the holder ends: an unbuffered interpreter writes "held"
    // and the newline apart, and a closed pipe would kill it between them.
    out_ = child_->take_stdout();
    char buf[8];
    ssize_t n;
    do {
      n = ::read(out_.get(), buf, sizeof buf);  // "held" once the lock is taken
    } while (n < 0 && errno == EINTR);
    EXPECT_GT(n, 0);
  }
  ~LockHolder() {
    if (child_) {
      EXPECT_TRUE(child_->wait().success());
    }
  }

 private:
  std::optional<process::Child> child_;
  Fd out_;
};

TEST_F(CatalogTest, WritesWaitForAnotherProcesssLock) {
  const std::string project_id = project("first")["id"];
  const std::string session_id = ok("create_session", {{"request", {{"projectId", project_id}}}})["id"];
  const std::string space_id = ok("create_client_space", {{"request", {{"name", "Cliente"}}}})["id"];

  struct Case {
    const char* command;
    Json args;
  };
  const Case cases[] = {
      {"create_project", {{"request", {{"name", "second"}, {"folderPath", folder("second")}}}}},
      {"save_session_messages", {{"request", {{"sessionId", session_id}, {"messages", {"one", "two"}}}}}},
      {"save_client_space_memberships",
       {{"request", {{"spaceId", space_id}, {"projectIds", {project_id}}, {"sessionIds", Json::array()}}}}},
      {"rename_session", {{"request", {{"sessionId", session_id}, {"title", "renamed"}}}}},
  };
  for (const auto& c : cases) {
    LockHolder holder(state().database_path, 0.5);
    ok(c.command, c.args);  // fails the test with "database is locked" if it did not wait
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE session_id = '" + session_id + "'"), 2);
  EXPECT_EQ(text("SELECT space_id FROM projects WHERE id = '" + project_id + "'"), space_id);
}

TEST_F(CatalogTest, AWriteBlockedPastTheWaitSaysSoInPortuguese) {
  const std::string project_id = project("first")["id"];
  const std::string session_id = ok("create_session", {{"request", {{"projectId", project_id}}}})["id"];
  std::string error;
  {
    LockHolder holder(state().database_path, 6.0);  // past the catalog's five-second wait
    error = err("rename_session", {{"request", {{"sessionId", session_id}, {"title", "renamed"}}}});
  }
  EXPECT_NE(error.find("em uso por outro processo"), std::string::npos) << error;
  EXPECT_EQ(error.find("database is locked"), std::string::npos) << error;
}

// Another window's write lands while a write of ours waits for its lock:
// ours answers what it would have answered had it come second, never the
// database's own constraint text.
TEST_F(CatalogTest, AWriteRacingAnotherWindowsAnswersInPortuguese) {
  const Json moving = project("moving");
  const std::string other_id = project("other")["id"];
  const std::string target = folder("target");
  const std::string doomed_id = project("doomed")["id"];
  const Json source = project("source");
  const std::string source_session = source["sessions"][0]["id"];

  struct Case {
    const char* command;
    Json args;
    std::string other_write;
    const char* answer;
  };
  const Case cases[] = {
      {"move_project_folder",
       {{"request", {{"projectId", moving["id"]}, {"folderPath", target}}}},
       "UPDATE projects SET folder_path = '" + target + "' WHERE id = '" + other_id + "'",
       "Esta pasta já está cadastrada como outro projeto."},
      {"create_session",
       {{"request", {{"projectId", doomed_id}}}},
       "DELETE FROM projects WHERE id = '" + doomed_id + "'",
       "Projeto não encontrado."},
      {"clone_session_record",
       {{"request",
         {{"sourceSessionId", source_session},
          {"title", "copy"},
          {"preserveLineage", true},
          {"messages", Json::array()}}}},
       "DELETE FROM sessions WHERE id = '" + source_session + "'; DELETE FROM projects WHERE id = '" +
           source["id"].get<std::string>() + "'",
       sqlite::kNoRows},
  };
  for (const auto& c : cases) {
    auto other = raw();
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; " + c.other_write));
    const tarvo::testing::LockWaitWatch watch(test_hooks::Counter::sqlite_waits_found_busy);
    Result<Json> answer;
    std::thread ours([&] { answer = call(c.command, c.args); });
    EXPECT_TRUE(watch.waited()) << c.command;
    ASSERT_TRUE(other.exec("COMMIT"));
    ours.join();
    ASSERT_FALSE(answer) << c.command << " answered " << answer->dump();
    EXPECT_EQ(answer.error(), c.answer) << c.command;
  }
  EXPECT_EQ(text("SELECT folder_path FROM projects WHERE id = '" + moving["id"].get<std::string>() + "'"),
            moving["folderPath"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE project_id = '" + doomed_id + "'"), 1);
}

TEST_F(CatalogTest, InstancesStartedTogetherOnAFreshFolderAllOpen) {
  set_env("VUND_STUDIO_DATA_DIR", (root() / "fresh").string());
  const std::vector<std::vector<std::string>> instances(10, {"get_host_capabilities"});
  EXPECT_EQ(tarvo::testing::invoke_together(instances), std::vector<std::string>{});
}

TEST_F(CatalogTest, InstancesEnsuringTheDefaultProjectTogetherAllSucceed) {
  const std::vector<std::vector<std::string>> instances(4, {"ensure_default_project"});
  {
    // Held while they start: each has looked for the project and found
    // none before any of them may insert it.
    LockHolder holder(state().database_path, 2.0);
    EXPECT_EQ(tarvo::testing::invoke_together(instances), std::vector<std::string>{});
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
}

TEST_F(CatalogTest, ANewFileHeldByAnotherProcessWaitsForItsTurnToWal) {
  CatalogState fresh;
  fresh.database_path = root() / "fresh" / kDatabaseFile;
  std::filesystem::create_directories(fresh.database_path.parent_path());
  {
    // The holder's write lock on the new file makes SQLite refuse the
    // change to WAL at once rather than wait on it.
    LockHolder holder(fresh.database_path, 0.5);
    auto db = open(fresh);
    ASSERT_TRUE(db) << db.error();
  }
  auto db = sqlite::Db::open_file(fresh.database_path);
  auto mode = db->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode->first_row());
  EXPECT_EQ(*mode->text(0), "wal");
}

}  // namespace
}  // namespace tarvo::catalog
