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

}  // namespace
}  // namespace tarvo::testing
