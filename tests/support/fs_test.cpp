#include "support/fs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testlib/test_env.h"

namespace tarvo::fs {
namespace {

class FsTest : public tarvo::testing::TempEnvTest {
 protected:
  std::vector<std::string> entries(const stdfs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FsTest, WriteAtomicReplacesAndLeavesNoTemporary) {
  const auto target = root() / "w" / "state.json";
  ASSERT_TRUE(write_atomic(target, "one", {.create_parents = true}));
  ASSERT_TRUE(write_atomic(target, "two", {.fsync = true}));
  EXPECT_EQ(fs::read_file(target).value(), "two");
  EXPECT_EQ(entries(root() / "w"), std::vector<std::string>{"state.json"});
}

TEST_F(FsTest, WriteAtomicKeepsBackupAndMode) {
  const auto target = root() / "cfg";
  ASSERT_TRUE(write_atomic(target, "old"));
  ASSERT_TRUE(write_atomic(target, "new", {.mode = 0600, .backup = true}));
  EXPECT_EQ(fs::read_file(target).value(), "new");
  EXPECT_EQ(fs::read_file(root() / "cfg.bak").value(), "old");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FsTest, FailedWriteLeavesTargetIntact) {
  // A folder in the target's place makes the final rename fail.
  const auto target = root() / "d" / "busy";
  stdfs::create_directories(target / "inner");
  auto st = write_atomic(target, "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(stdfs::is_directory(target / "inner"));
  EXPECT_EQ(entries(root() / "d"), std::vector<std::string>{"busy"});

  auto missing = write_atomic(root() / "nope" / "f", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(FsTest, ReadBoundedReportsTruncation) {
  const auto file = root() / "big";
  write_file(file, "0123456789");
  auto whole = read_bounded(file, 10);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->truncated);
  EXPECT_EQ(whole->bytes, "0123456789");
  auto cut = read_bounded(file, 4);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->truncated);
  EXPECT_EQ(cut->bytes, "0123");
  EXPECT_EQ(cut->size, 10u);
  EXPECT_EQ(read_bounded(root() / "absent", 4).error(), "No such file or directory (os error 2)");
}

TEST_F(FsTest, LinksAndCanonicalPaths) {
  write_file(root() / "real", "x");
  stdfs::create_symlink(root() / "real", root() / "link");
  EXPECT_TRUE(fs::is_symlink(root() / "link"));
  EXPECT_FALSE(fs::is_symlink(root() / "real"));
  EXPECT_EQ(canonicalize(root() / "link").value(), root() / "real");
  EXPECT_FALSE(canonicalize(root() / "absent"));
}

TEST_F(FsTest, TempDirIsRemovedAndTempFolderFollowsTmpdir) {
  EXPECT_EQ(system_temp_dir(), tmp());
  stdfs::path made;
  {
    auto dir = TempDir::create(tmp(), "work-");
    ASSERT_TRUE(dir);
    made = dir->path();
    write_file(made / "a" / "b", "x");
  }
  EXPECT_FALSE(stdfs::exists(made));
  EXPECT_NE(temp_sibling(root() / "f"), temp_sibling(root() / "f"));
  EXPECT_EQ(temp_sibling(root() / "f").parent_path(), root());
}

}  // namespace
}  // namespace tarvo::fs
