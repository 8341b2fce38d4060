// A rename answered as done survives a power cut in every folder it touched;
// one whose folder sync fails twice is taken back where it replaced nothing
// and says it stands where it did, and a sync that fails once is tried again.
#include <gtest/gtest.h>

#include <algorithm>

#include "durability/durability_env.h"
#include "support/fs.h"

namespace tarvo::testing {
namespace {

class RenameDurability : public DurabilityTest {
 protected:
  std::vector<std::string> names(const stdfs::path& dir) const {
    std::vector<std::string> out;
    for (const auto& entry : stdfs::directory_iterator(dir)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

const std::string kUnsyncedInPlace = std::string(fs::kInPlaceNotDurable) + ": Input/output error (os error 5)";

TEST_F(RenameDurability, ARenameIntoAnotherFolderSurvivesAPowerCutInBoth) {
  write_file(root() / "w" / "from" / "f", "moved");
  stdfs::create_directories(root() / "w" / "to");
  auto& journal = power_cut_journal(root() / "w");
  ASSERT_TRUE(fs::rename_durable(root() / "w" / "from" / "f", root() / "w" / "to" / "f"));
  const auto after = journal.restore(journal.mark(), cut());
  EXPECT_EQ(read_file(after / "to" / "f"), "moved");
  EXPECT_FALSE(stdfs::exists(after / "from" / "f"));
}

TEST_F(RenameDurability, AFolderSyncThatFailsTwiceTakesBackARenameThatReplacedNothing) {
  struct Case {
    const char* name;
    bool target_there;
    fs::RenameOptions options;
    bool in_place;
  };
  const auto folder = root() / "w";
  for (const auto& c : {Case{"to a free name", false, {}, false},
                        Case{"over a file", true, {}, true},
                        Case{"kept on failure", false, {.undo = false}, true}}) {
    SCOPED_TRACE(c.name);
    stop_failing_syncs();
    stdfs::remove_all(folder);
    write_file(folder / "new", "new");
    if (c.target_there) write_file(folder / "f", "old");
    fail_syncs(folder.string(), SyncKind::folder);
    auto moved = fs::rename_durable(folder / "new", folder / "f", c.options);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().err, EIO);
    EXPECT_EQ(moved.error().in_place, c.in_place);
    EXPECT_EQ(moved.error().text(), c.in_place ? kUnsyncedInPlace : "Input/output error (os error 5)");
    if (c.in_place) {
      EXPECT_EQ(names(folder), std::vector<std::string>{"f"});
      EXPECT_EQ(read_file(folder / "f"), "new");
    } else {
      EXPECT_EQ(names(folder), std::vector<std::string>{"new"});
    }
  }
}

TEST_F(RenameDurability, AWriteWhoseFolderSyncFailsTwiceSaysWhetherTheNewTextIsInPlace) {
  const auto folder = root() / "w";
  ASSERT_TRUE(fs::write_atomic(folder / "state.json", "old", {.create_parents = true}));
  fail_syncs(folder.string(), SyncKind::folder);

  auto replaced = fs::write_atomic(folder / "state.json", "new");
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().in_place);
  EXPECT_EQ(replaced.error().step, fs::WriteStep::replace);
  EXPECT_EQ(replaced.error().text(), kUnsyncedInPlace);
  EXPECT_EQ(read_file(folder / "state.json"), "new");

  // A new file not known to be on the disk is taken back.
  auto created = fs::write_atomic(folder / "other.json", "new");
  ASSERT_FALSE(created);
  EXPECT_FALSE(created.error().in_place);
  EXPECT_EQ(created.error().text(), "Input/output error (os error 5)");
  EXPECT_EQ(names(folder), std::vector<std::string>{"state.json"});
}

TEST_F(RenameDurability, AFolderSyncThatFailsOnceIsTriedAgain) {
  const auto folder = root() / "w";
  stdfs::create_directories(folder);
  auto& journal = power_cut_journal(folder);
  // The temporary made, written and synced, the rename: the fifth change
  // below the folder from now on is the folder's sync, which fails once.
  set_env("TARVO_FAULTS_FAIL_AT", "5");
  ASSERT_TRUE(fs::write_atomic(folder / "state.json", "saved"));
  EXPECT_EQ(read_file(journal.restore(journal.mark(), cut()) / "state.json"), "saved");
}

}  // namespace
}  // namespace tarvo::testing
