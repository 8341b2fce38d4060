// fs::sync_tree_at: a tree another program wrote without syncing survives a
// power cut whole once synced, links and special files left as entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "durability/durability_env.h"
#include "support/beneath.h"
#include "support/fd.h"
#include "support/fs.h"

namespace tarvo::testing {
namespace {

TEST_F(DurabilityTest, ATreeSyncedWholeSurvivesAPowerCut) {
  const stdfs::path top = data_dir() / "top";
  stdfs::create_directories(top);
  auto& journal = power_cut_journal(data_dir());
  write_file(top / "tree" / "a.txt", "a");
  write_file(top / "tree" / "deep" / "er" / "b.txt", "b");
  stdfs::create_directories(top / "tree" / "empty");
  stdfs::create_symlink("a.txt", top / "tree" / "link");
  ASSERT_EQ(::mkfifo((top / "tree" / "pipe").c_str(), 0600), 0);  // never opened, never waited on
  const Fd folder(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(folder.get(), 0);
  ASSERT_EQ(fs::sync_tree_at(folder.get(), "tree"), 0);
  ASSERT_EQ(fs::sync_folder_at(folder.get()), 0);
  EXPECT_EQ(fs::sync_tree_at(folder.get(), "missing"), ENOENT);

  const stdfs::path after = journal.restore(journal.mark(), cut()) / "top" / "tree";
  EXPECT_EQ(read_file(after / "a.txt"), "a");
  EXPECT_EQ(read_file(after / "deep" / "er" / "b.txt"), "b");
  EXPECT_TRUE(stdfs::is_directory(after / "empty"));
  EXPECT_TRUE(stdfs::is_symlink(after / "link"));

  // Folders only: a file's bytes stay the writer's to sync.
  write_file(top / "more" / "c.txt", "c");
  ASSERT_EQ(fs::sync_tree_at(folder.get(), "more", fs::TreeSync::folders_only), 0);
  ASSERT_EQ(fs::sync_folder_at(folder.get()), 0);
  const stdfs::path later = journal.restore(journal.mark(), cut(1)) / "top" / "more";
  EXPECT_TRUE(stdfs::exists(later / "c.txt"));
  EXPECT_EQ(read_file(later / "c.txt"), "");
}

}  // namespace
}  // namespace tarvo::testing
