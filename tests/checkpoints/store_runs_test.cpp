// How the store's git runs behave around them: each syncs what it writes,
// each keeps the store's lock even past the death of the process that
// started it, and a path that vanishes before git stages it is dropped.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>

#include <sstream>

#include "checkpoint_env.h"
#include "checkpoints/inspect.h"
#include "checkpoints/restore.h"
#include "support/fd.h"
#include "support/json.h"
#include "testlib/invoke_script.h"
#include "testlib/test_env.h"

namespace tarvo::checkpoints {
namespace {

namespace stdfs = std::filesystem;

class StoreRunsTest : public testing::CheckpointTest {
 protected:
  // Whether another process could take the store's lock now.
  bool lock_is_free() const {
    const Fd fd(::open((store_dir() / "store.lock").c_str(), O_RDWR | O_CLOEXEC));
    return fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
  }
};

TEST_F(StoreRunsTest, EveryGitRunSyncsWhatItWrites) {
  put("a.txt", "1");
  const stdfs::path log = log_git_runs();
  const auto c = must_capture();
  put("a.txt", "2");
  ASSERT_TRUE(restore_in(data_dir(), project(), c.id, std::nullopt));
  std::istringstream lines(read_file(log));
  size_t runs = 0;
  for (std::string line; std::getline(lines, line); ++runs) {
    EXPECT_TRUE(line.starts_with("-c core.fsync=all -c core.fsyncMethod=fsync ")) << line;
  }
  EXPECT_GT(runs, 5u);
  EXPECT_EQ(json::parse_json(read_file(store_dir() / "checkpoints.json")).value()["checkpoints"].size(), 1u);
}

TEST_F(StoreRunsTest, AGitThatOutlivesAKilledApplicationKeepsTheStore) {
  put("a.txt", "1");
  must_capture();
  put("a.txt", "2");
  log_git_runs();
  const stdfs::path hold = root() / "hold";
  const Json request{{"request", {{"projectPath", project()}, {"label", "held"}}}};
  auto application = tarvo::testing::invoke_start({.args = {"create_turn_checkpoint", request.dump()},
                                                   .env = {{"TARVO_GIT_HOLD", hold.string()}, {"TARVO_GIT_HOLD_INDEX", "1"}},
                                                   .out = process::Stdio::null,
                                                   .err = process::Stdio::null});
  ASSERT_TRUE(application);
  ASSERT_TRUE(tarvo::testing::eventually([&] { return stdfs::exists(hold.string() + ".started"); }));

  // The application's group dies; its git, in a group of its own, runs on
  // and holds the index.
  application->kill_group(SIGKILL);
  application->wait();
  EXPECT_TRUE(stdfs::exists(git_dir() / "index.lock"));
  EXPECT_FALSE(lock_is_free());

  write_file(hold.string() + ".release", "");
  EXPECT_TRUE(tarvo::testing::eventually([&] { return lock_is_free(); }));
  const auto next = capture("next");
  ASSERT_TRUE(next) << next.error();
  EXPECT_FALSE(stdfs::exists(git_dir() / "index.lock"));
}

TEST_F(StoreRunsTest, APathGoneBeforeGitStagesItIsDropped) {
  put("a.txt", "1");
  const auto c = must_capture();
  put("a.txt", "2");
  put(".hot.tmp", "written and removed by another program");
  log_git_runs();
  set_env("TARVO_GIT_VANISH", (project_dir() / ".hot.tmp").string());

  const auto diff = diff_in(data_dir(), project(), c.id);
  ASSERT_TRUE(diff) << diff.error();
  ASSERT_EQ(diff->files.size(), 1u);
  EXPECT_EQ(diff->files[0].path, "a.txt");
  put(".hot.tmp", "again");
  const auto restored = restore_in(data_dir(), project(), c.id, std::nullopt);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(read_file(project_dir() / "a.txt"), "1");
}

}  // namespace
}  // namespace tarvo::checkpoints
