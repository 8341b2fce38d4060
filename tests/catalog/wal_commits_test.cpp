/*
 * Checks read_wal_commits against the log of a real SQLite database. Given the log and an earlier
 * position, it reports the pages that later commits wrote, the new end position, and whether that
 * end continues the earlier one. Each read's end can be fed into the next read, as the tests do.
 * The database stays open throughout, because SQLite may remove the log when the last connection
 * closes.
 */
#include "catalog/wal_commits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/sqlite.h"
#include "support/fs.h"

namespace tarvo::catalog {
namespace {

namespace stdfs = std::filesystem;

class WalCommitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = fs::TempDir::create(fs::system_temp_dir(), "tarvo-wal-commits");
    ASSERT_TRUE(dir) << dir.error();
    dir_.emplace(std::move(*dir));
    auto db = sqlite::Db::open_file(file());
    ASSERT_TRUE(db) << db.error();
    db_.emplace(std::move(*db));
    // With automatic checkpoints off, the log grows until the test resets it. Otherwise SQLite
    // could start the log over between two reads and make continued false at random.
    ASSERT_TRUE(db_->exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"));
    ASSERT_TRUE(db_->exec("CREATE TABLE t (x TEXT)"));
  }

  stdfs::path file() const { return dir_->path() / "c.sqlite3"; }
  stdfs::path wal() const { return file().string() + "-wal"; }

  WalCommits read(const std::optional<WalPosition>& from) {
    auto r = read_wal_commits(wal(), from);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(WalCommits{});
  }

  // Members are destroyed in reverse order, so the database closes before its folder is given up.
  // Keep dir_ first.
  std::optional<fs::TempDir> dir_;
  std::optional<sqlite::Db> db_;
};

TEST_F(WalCommitsTest, PagesOfCommitsAfterAPositionAndALogStartedOver) {
  const WalCommits first = read(std::nullopt);
  EXPECT_FALSE(first.continued);  // nothing to continue from
  EXPECT_TRUE(first.end.has_header);

  ASSERT_TRUE(db_->exec("INSERT INTO t VALUES ('a')"));
  const WalCommits one = read(first.end);
  EXPECT_TRUE(one.continued);
  // A frame carries one page, so for this small commit the frame count grows by the number of
  // pages reported.
  EXPECT_EQ(one.end.frames, first.end.frames + one.pages.size());
  EXPECT_NE(std::find(one.pages.begin(), one.pages.end(), 2u), one.pages.end());  // the table's root

  // Nothing since: nothing written, and the same position.
  const WalCommits none = read(one.end);
  EXPECT_TRUE(none.continued);
  EXPECT_TRUE(none.pages.empty());
  EXPECT_EQ(none.end.frames, one.end.frames);

  // A transaction under way (frames written, no commit yet) is not read.
  ASSERT_TRUE(db_->exec("BEGIN; PRAGMA cache_size = 1; "
                        "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 200) "
                        "INSERT INTO t SELECT printf('%.3000c', 'y') FROM n;"));
  // A cache of one page forces changed pages out before the commit. Rows of 3000 bytes fit one to
  // a page, so about 200 pages are written, far above this bound: the 32-byte log header and three
  // frames, each a 24-byte header and a 4096-byte page.
  EXPECT_GT(stdfs::file_size(wal()), 32 + 3 * (24 + 4096u));  // spilled into the log
  EXPECT_EQ(read(one.end).end.frames, one.end.frames);
  ASSERT_TRUE(db_->exec("ROLLBACK"));

  ASSERT_TRUE(db_->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  EXPECT_FALSE(read(one.end).continued);  // an empty log after one with frames
  ASSERT_TRUE(db_->exec("INSERT INTO t VALUES ('b')"));
  // The log has frames again, but the position belongs to the log before the truncation, so it
  // must not be taken as continued.
  const WalCommits over = read(one.end);
  EXPECT_FALSE(over.continued);
  EXPECT_GT(over.end.frames, 0u);
}

TEST_F(WalCommitsTest, AFileThatIsNoLogFails) {
  const stdfs::path other = dir_->path() / "other-wal";
  // 64 bytes are more than a log header needs, so the content is what fails here, not the length.
  std::ofstream(other, std::ios::binary | std::ios::trunc) << std::string(64, 'x');
  EXPECT_FALSE(read_wal_commits(other, std::nullopt));
  // A missing log reads as an empty one.
  auto missing = read_wal_commits(dir_->path() / "absent-wal", std::nullopt);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->end.has_header);
}

}  // namespace
}  // namespace tarvo::catalog
