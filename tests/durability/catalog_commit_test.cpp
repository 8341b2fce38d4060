#include <gtest/gtest.h>

#include "catalog/catalog_env.h"
#include "durability/durability_env.h"

namespace tarvo::testing {
namespace {

class CatalogCommitDurability : public WithFaults<catalog::testing::CatalogTest> {
 protected:
  std::string live() const { return state_->database_path.string(); }

  // With the change watch's connection closed no connection is left open,
  // so the next operation makes the log afresh.
  void without_kept_connections() {
    state().changes->forget();
    ASSERT_FALSE(stdfs::exists(live() + "-wal"));
  }

  Result<Json> add(const std::string& name) {
    return call("create_project", {{"request", {{"name", name}, {"folderPath", folder(name)}}}});
  }

  static std::string failure_of(const Result<Json>& answer) { return answer ? "<answered as done>" : answer.error(); }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    const Json listed = ok("list_catalog", {{"request", Json::object()}});
    for (const auto& p : listed["projects"]) out.push_back(p["name"]);
    return out;
  }
};

// A commit whose log sync fails is answered as failed, and stays failed:
// closing every connection (recovery from the log) does not bring it back.
TEST_F(CatalogCommitDurability, ACommitWhoseLogSyncFailsNeverAppears) {
  project("first");
  fail_syncs("workspace.sqlite3-wal", SyncKind::file);
  EXPECT_EQ(failure_of(add("second")), "disk I/O error");
  EXPECT_EQ(names(), std::vector<std::string>{"first"});
  state().changes->forget();
  stop_failing_syncs();
  EXPECT_EQ(names(), std::vector<std::string>{"first"});
  ASSERT_TRUE(add("third"));
  EXPECT_EQ(names(), (std::vector<std::string>{"first", "third"}));
}

// A log made by a commit whose folder cannot be synced could vanish in a
// power cut with the commit in it: the commit is answered as failed.
TEST_F(CatalogCommitDurability, ACommitWhoseNewLogCannotBeSyncedIntoItsFolderFails) {
  project("first");
  without_kept_connections();
  fail_syncs(data_dir().string(), SyncKind::folder);
  EXPECT_EQ(failure_of(add("second")), "disk I/O error");
  stop_failing_syncs();
  EXPECT_EQ(names(), std::vector<std::string>{"first"});
  ASSERT_TRUE(add("third"));
  EXPECT_EQ(names(), (std::vector<std::string>{"first", "third"}));
}

TEST_F(CatalogCommitDurability, AnsweredCommitsSurviveAPowerCut) {
  project("first");
  without_kept_connections();
  auto& journal = power_cut_journal(data_dir());
  ASSERT_TRUE(add("second"));
  ASSERT_TRUE(add("third"));
  const auto after = journal.restore(journal.mark(), cut());
  auto db = sqlite::Db::open_file(after / "workspace.sqlite3", {.create = false});
  ASSERT_TRUE(db) << db.error();
  auto n = db->prepare("SELECT COUNT(*) FROM projects WHERE name IN ('first', 'second', 'third')");
  ASSERT_TRUE(n->first_row());
  EXPECT_EQ(*n->integer(0), 3);
}

}  // namespace
}  // namespace tarvo::testing
