// The keeper never kills a process that only took the pid of one of ours
// after it ended, during the keeper's grace or before its scan
// (keeper_reuse/keeper_reuse.cpp).
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace tarvo::process {
namespace {

constexpr int kSpared = 0;
constexpr int kNoScene = 11;

TEST(KeeperReuse, APidGivenToAnotherProcessIsNotKilled) {
  const auto unshare = find_on_path("unshare");
  if (!unshare) GTEST_SKIP() << "no unshare";
  for (const std::string scene : {"listed", "stray", "reaped"}) {
    RunOptions run;
    run.spawn.argv = {unshare->string(), "-Urpf", "--mount-proc", KEEPER_REUSE_EXE, scene};
    run.spawn.new_process_group = true;
    const auto out = run_bounded(run, deadline_in(std::chrono::seconds(60)));
    ASSERT_TRUE(out) << out.error();
    // unshare itself fails where user or pid namespaces are not allowed.
    const bool refused = out->status.code == 1 && out->err.starts_with("unshare:");
    if (refused || out->status.code == kNoScene) GTEST_SKIP() << scene << ": " << out->err;
    EXPECT_EQ(out->status.code, kSpared) << scene << ": " << out->err;
  }
}

}  // namespace
}  // namespace tarvo::process
