// The checkpoint store: a first checkpoint, answered as made, survives a
// power cut whole (the repository it created included).
#include <gtest/gtest.h>

#include "checkpoints/capture.h"
#include "checkpoints/inspect.h"
#include "durability/durability_env.h"
#include "support/fs.h"
#include "support/store_key.h"

namespace tarvo::testing {
namespace {

TEST_F(DurabilityTest, TheFirstCheckpointOfAProjectSurvivesAPowerCut) {
  write_file(project_dir() / "a.txt", "one");
  write_file(project_dir() / "src" / "b.txt", "two");
  stdfs::create_directories(data_dir());
  auto& journal = power_cut_journal(data_dir());
  const std::string project = project_dir().string();
  auto made = checkpoints::create_turn_checkpoint(data_dir(), {project, std::nullopt, "", std::nullopt});
  ASSERT_TRUE(made.has_value()) << made.error();

  const stdfs::path after = journal.restore(journal.mark(), cut());
  const stdfs::path store = after / "checkpoints" / store_key(project);
  // Read before any opening could mend it: git must take it as it is.
  const std::string head = fs::read_capped(store / "git" / "HEAD", 4096).value_or("<unreadable>");
  EXPECT_TRUE(head.starts_with("ref: refs/heads/")) << head;
  auto listed = checkpoints::list_in(after, project, std::nullopt);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).id, made->id);
  for (const auto& [path, text] : {std::pair{"a.txt", "one"}, std::pair{"src/b.txt", "two"}}) {
    auto file = checkpoints::read_file_in(after, project, made->id, path);
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(file->text, std::optional<std::string>(text)) << path;
  }
  for (const auto& entry : stdfs::directory_iterator(store)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("git.damaged-")) << entry.path();
  }
}

}  // namespace
}  // namespace tarvo::testing
