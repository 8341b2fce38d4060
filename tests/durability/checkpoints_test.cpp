// The checkpoint store: a first checkpoint, answered as made, survives a
// power cut whole (the repository it created included), and a later one cut
// at any of its syncs is listed whole or not at all.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "checkpoints/capture.h"
#include "checkpoints/inspect.h"
#include "checkpoints/restore.h"
#include "durability/durability_env.h"
#include "support/file_system_sync.h"
#include "support/fs.h"
#include "support/store_key.h"

namespace tarvo::testing {
namespace {

// A checkpoint of the project as it stands now.
auto checkpoint_now(const stdfs::path& data_dir, const std::string& project) {
  return checkpoints::create_turn_checkpoint(data_dir, {project, std::nullopt, "", std::nullopt});
}

// The id of a checkpoint of the project as it stands, taken before its src
// folder is removed: what a restore brings back (empty when it failed).
std::string checkpointed_then_src_removed(const stdfs::path& data_dir, const stdfs::path& project_dir) {
  stdfs::create_directories(data_dir);
  auto made = checkpoint_now(data_dir, project_dir.string());
  EXPECT_TRUE(made.has_value()) << made.error();
  stdfs::remove_all(project_dir / "src");
  return made ? made->id : std::string();
}

TEST_F(DurabilityTest, TheFirstCheckpointOfAProjectSurvivesAPowerCut) {
  write_file(project_dir() / "a.txt", "one");
  write_file(project_dir() / "src" / "b.txt", "two");
  stdfs::create_directories(data_dir());
  auto& journal = power_cut_journal(data_dir());
  const std::string project = project_dir().string();
  auto made = checkpoint_now(data_dir(), project);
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

// The capture's git runs sync nothing of their own: only the barriers
// between its steps keep the list from naming a commit whose objects a cut
// took away, or a list whose bytes never reached the disk.
TEST_F(DurabilityTest, ALaterCheckpointCutAtAnySyncIsListedWholeOrNotAtAll) {
  write_file(project_dir() / "a.txt", "one");
  write_file(project_dir() / "src" / "b.txt", "two");
  stdfs::create_directories(data_dir());
  const std::string project = project_dir().string();
  auto first = checkpoint_now(data_dir(), project);
  ASSERT_TRUE(first.has_value()) << first.error();
  write_file(project_dir() / "a.txt", "one, changed");
  write_file(project_dir() / "src" / "c.txt", "three");

  auto& journal = power_cut_journal(data_dir());
  const size_t before = journal.mark();
  auto later = checkpoint_now(data_dir(), project);
  ASSERT_TRUE(later.has_value()) << later.error();
  const size_t made = journal.mark();
  using Files = std::vector<std::pair<std::string, std::string>>;
  const std::map<std::string, Files> expected = {
      {first->id, {{"a.txt", "one"}, {"src/b.txt", "two"}}},
      {later->id, {{"a.txt", "one, changed"}, {"src/b.txt", "two"}, {"src/c.txt", "three"}}},
  };
  // Once listed, a checkpoint stays listed and its objects stay on the disk:
  // its files are read where it first appears, and after the last sync.
  std::optional<size_t> appeared;
  for (size_t syncs = before; syncs <= made; ++syncs) {
    const stdfs::path after = journal.restore(syncs, cut());
    auto listed = checkpoints::list_in(after, project, std::nullopt);
    ASSERT_TRUE(listed.has_value()) << "after " << syncs << " of " << made << " syncs: " << listed.error();
    std::set<std::string> ids;
    for (const auto& checkpoint : *listed) ids.insert(checkpoint.id);
    const bool both = ids == std::set<std::string>{first->id, later->id};
    ASSERT_TRUE(both || ids == std::set<std::string>{first->id}) << "after " << syncs << " of " << made << " syncs";
    if (appeared ? syncs != made : !both) continue;
    if (!appeared) appeared = syncs;
    for (const auto& [id, files] : expected) {
      for (const auto& [path, text] : files) {
        auto file = checkpoints::read_file_in(after, project, id, path);
        ASSERT_TRUE(file.has_value()) << "after " << syncs << " syncs, " << path << ": " << file.error();
        EXPECT_EQ(file->text, std::optional<std::string>(text)) << "after " << syncs << " syncs, " << path;
      }
    }
  }
  EXPECT_TRUE(appeared.has_value());
}

// The first barrier stands between the objects and what names them: when
// it fails, the capture fails having moved no ref, HEAD, index or list, even
// where the failure is reported once and a second sync would succeed.
TEST_F(DurabilityTest, ACaptureWhoseFirstBarrierFailsNamesNothingNew) {
  if (!fs::file_system_sync_reports_errors()) GTEST_SKIP() << "git syncs each write on this kernel";
  write_file(project_dir() / "a.txt", "one");
  stdfs::create_directories(data_dir());
  const std::string project = project_dir().string();
  auto first = checkpoint_now(data_dir(), project);
  ASSERT_TRUE(first.has_value()) << first.error();
  write_file(project_dir() / "a.txt", "one, changed");
  const stdfs::path store = data_dir() / "checkpoints" / store_key(project);
  const auto state = [&] {
    std::map<std::string, std::string> found;
    for (const auto& name : {"git/HEAD", "git/index", "checkpoints.json"}) found[name] = read_file(store / name);
    for (const auto& ref : stdfs::directory_iterator(store / "git" / "refs" / "tarvo" / "checkpoints")) {
      found[ref.path().filename().string()] = read_file(ref.path());
    }
    return found;
  };
  const auto before = state();

  for (const bool once : {false, true}) {
    SCOPED_TRACE(once ? "reported once" : "every sync fails");
    if (once) {
      fail_one_sync("/checkpoints/", SyncKind::folder);
    } else {
      fail_syncs("/checkpoints/", SyncKind::folder);
    }
    auto later = checkpoint_now(data_dir(), project);
    stop_failing_syncs();
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(state(), before);
  }
  auto again = checkpoint_now(data_dir(), project);
  ASSERT_TRUE(again.has_value()) << again.error();
  auto file = checkpoints::read_file_in(data_dir(), project, again->id, "a.txt");
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(file->text, std::optional<std::string>("one, changed"));
}

}  // namespace
}  // namespace tarvo::testing

namespace tarvo::testing {
namespace {

// A restore answered as done survives a power cut: the folders it made
// again hold their files, and the files it removed stay removed.
TEST_F(DurabilityTest, AnAnsweredRestoreSurvivesAPowerCut) {
  write_file(project_dir() / "a.txt", "one");
  write_file(project_dir() / "src" / "deep" / "b.txt", "two");
  const std::string id = checkpointed_then_src_removed(data_dir(), project_dir());
  ASSERT_FALSE(id.empty());
  const std::string project = project_dir().string();
  write_file(project_dir() / "added" / "c.txt", "three");

  auto& journal = power_cut_journal(project_dir());
  auto restored = checkpoints::restore_in(data_dir(), project, id, std::nullopt);
  ASSERT_TRUE(restored.has_value()) << restored.error();
  ASSERT_EQ(restored->restored, std::vector<std::string>{"src/deep/b.txt"});
  ASSERT_EQ(restored->removed, std::vector<std::string>{"added/c.txt"});

  const stdfs::path after = journal.restore(journal.mark(), cut());
  EXPECT_EQ(read_file(after / "src" / "deep" / "b.txt"), "two");
  EXPECT_FALSE(stdfs::exists(after / "added" / "c.txt"));
}

// The disk reports a lost write-back once: a folder that a failed restore
// made is not taken, by the restore tried again, for one on the disk.
TEST_F(DurabilityTest, ARestoreTriedAgainAfterAFolderSyncFailedSurvivesAPowerCut) {
  write_file(project_dir() / "src" / "deep" / "b.txt", "two");
  const std::string id = checkpointed_then_src_removed(data_dir(), project_dir());
  ASSERT_FALSE(id.empty());
  const std::string project = project_dir().string();

  auto& journal = power_cut_journal(project_dir());
  fail_syncs(project_dir().string(), SyncKind::folder);
  auto skipped = checkpoints::restore_in(data_dir(), project, id, std::nullopt);
  ASSERT_TRUE(skipped.has_value()) << skipped.error();
  ASSERT_TRUE(skipped->restored.empty());
  ASSERT_TRUE(skipped->skipped && skipped->skipped->size() == 1u);
  stop_failing_syncs();
  auto restored = checkpoints::restore_in(data_dir(), project, id, std::nullopt);
  ASSERT_TRUE(restored.has_value()) << restored.error();
  ASSERT_EQ(restored->restored, std::vector<std::string>{"src/deep/b.txt"});
  EXPECT_EQ(read_file(journal.restore(journal.mark(), cut()) / "src" / "deep" / "b.txt"), "two");
}

}  // namespace
}  // namespace tarvo::testing
