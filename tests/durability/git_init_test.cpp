// A repository made by the git panel's init, answered as made, survives a
// power cut: git syncs none of what init writes.
#include <gtest/gtest.h>

#include "durability/durability_env.h"
#include "git_panel/actions.h"
#include "support/fs.h"

namespace tarvo::testing {
namespace {

TEST_F(DurabilityTest, ARepositoryMadeByTheGitPanelSurvivesAPowerCut) {
  write_file(project_dir() / "a.txt", "one");
  auto& journal = power_cut_journal(project_dir());
  const auto made = git_panel::git_action_in({.project_path = project_dir().string(), .action = "init"});
  ASSERT_TRUE(made) << made.error();

  const stdfs::path after = journal.restore(journal.mark(), cut());
  const std::string head = fs::read_capped(after / ".git" / "HEAD", 4096).value_or("<unreadable>");
  EXPECT_TRUE(head.starts_with("ref: refs/heads/")) << head;
  for (const char* folder : {"objects", "refs/heads"}) {
    EXPECT_TRUE(stdfs::is_directory(after / ".git" / folder)) << folder;
  }
  EXPECT_EQ(read_file(after / "a.txt"), "one");
}

}  // namespace
}  // namespace tarvo::testing
