// A blueprint map's plan history, kept by the map server in the project: an
// undo answered as done survives a power cut, so the change it undid is not
// offered for undoing again.
#include <gtest/gtest.h>

#include "durability/durability_env.h"
#include "support/process.h"

namespace tarvo::testing {
namespace {

class MapHistoryDurability : public DurabilityTest {
 protected:
  std::string drive(const std::string& action) {
    process::RunOptions options;
    options.spawn.argv = {"node", (source_dir() / "tests" / "durability" / "map_undo.mjs").string(), action,
                          project_dir().string()};
    auto run = process::run_bounded(options, process::deadline_in(std::chrono::seconds(120)));
    EXPECT_TRUE(run) << run.error();
    if (!run) return {};
    EXPECT_TRUE(run->status.success()) << run->err;
    return run->out;
  }
};

TEST_F(MapHistoryDurability, AnAnsweredUndoSurvivesAPowerCut) {
  drive("draw");
  const stdfs::path history = stdfs::path(".tarvo") / "orvix" / ".cache" / "history";
  auto& journal = power_cut_journal(project_dir());
  ASSERT_EQ(drive("undo"), "{\"ok\":true,\"left\":0}\n");
  ASSERT_TRUE(stdfs::is_empty(project_dir() / history));

  const auto after = journal.restore(journal.mark(), cut());
  ASSERT_TRUE(stdfs::is_directory(after / history));
  EXPECT_TRUE(stdfs::is_empty(after / history));
}

// A folder the map server made beneath the map folder, whose sync into it
// failed, is made and synced again by the next save: walked through as it
// stood, an export answered as done would be lost with it in a power cut.
TEST_F(MapHistoryDurability, AnExportAfterAFolderSyncFailedOnceStillSurvivesAPowerCut) {
  drive("draw");
  const stdfs::path map = project_dir() / ".tarvo" / "orvix";
  const stdfs::path exported = stdfs::path("shared") / "map.html";
  const auto export_map = [&] {
    process::RunOptions options;
    options.spawn.argv = {"node", (map / "serve.mjs").string(), "--export", (map / exported).string()};
    auto run = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
    return run && run->status.success();
  };
  auto& journal = power_cut_journal(project_dir());
  fail_syncs(map.string(), SyncKind::folder);
  ASSERT_FALSE(export_map());
  stop_failing_syncs();  // reported once, to the first save
  ASSERT_TRUE(export_map());
  const auto after = journal.restore(journal.mark(), cut());
  EXPECT_TRUE(stdfs::is_regular_file(after / ".tarvo" / "orvix" / exported));
}

// An export the person sends into folders that are not there yet (outside
// the map folder) is answered as done only once those folders are on the
// disk with it.
TEST_F(MapHistoryDurability, AnExportIntoNewFoldersSurvivesAPowerCut) {
  drive("draw");
  const stdfs::path map = project_dir() / ".tarvo" / "orvix";
  const stdfs::path exported = stdfs::path("exports") / "2026" / "map.html";
  auto& journal = power_cut_journal(project_dir());
  process::RunOptions options;
  options.spawn.argv = {"node", (map / "serve.mjs").string(), "--export", (project_dir() / exported).string()};
  auto run = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(run->status.success()) << run->err;
  const auto after = journal.restore(journal.mark(), cut());
  EXPECT_TRUE(stdfs::is_regular_file(after / exported));
}

}  // namespace
}  // namespace tarvo::testing
