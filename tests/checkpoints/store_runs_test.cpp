// How the store's git runs behave around them: each syncs what it writes
// (a capture's leave it to the capture's barriers where the kernel's
// file-system sync reports failures), each keeps the store's lock even past the death of the process that
// started it, and a path that vanishes before git stages it is dropped.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>

#include <sstream>

#include "checkpoint_env.h"
#include "checkpoints/inspect.h"
#include "checkpoints/restore.h"
#include "support/fd.h"
#include "support/file_system_sync.h"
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

TEST_F(StoreRunsTest, EveryGitRunSyncsWhatItWritesOrACaptureBarrierDoes) {
  put("a.txt", "1");
  const stdfs::path log = log_git_runs();
  const auto c = must_capture();
  const std::string captured = read_file(log);
  put("a.txt", "2");
  ASSERT_TRUE(restore_in(data_dir(), project(), c.id, std::nullopt));
  const std::string all = read_file(log);
  ASSERT_TRUE(all.starts_with(captured));
  const std::string each_write = "-c core.fsync=all -c core.fsyncMethod=fsync ";
  const std::string capture_runs = fs::file_system_sync_reports_errors() ? "-c core.fsync=none " : each_write;
  // The listing of filter drivers only reads: git names its folder with -C
  // before the store's settings.
  const auto settings = [](std::string line) {
    if (line.starts_with("-C ")) line.erase(0, line.find(' ', 3) + 1);
    return line;
  };
  // The repository's creation (no work tree) syncs its own tree; then the
  // capture's runs on the work tree: the listing, the staging and the tree
  // (the store writes the commit itself).
  size_t in_capture = 0;
  std::istringstream lines(captured);
  for (std::string line; std::getline(lines, line);) {
    const bool on_work_tree = line.contains(" --work-tree ");
    in_capture += on_work_tree;
    EXPECT_TRUE(settings(line).starts_with(on_work_tree ? capture_runs : each_write)) << line;
  }
  EXPECT_GE(in_capture, 3u);
  size_t in_restore = 0;
  std::istringstream restored(all.substr(captured.size()));
  for (std::string line; std::getline(restored, line); ++in_restore) {
    EXPECT_TRUE(settings(line).starts_with(each_write)) << line;
  }
  EXPECT_GT(in_restore, 1u);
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

// A version manager's shim found as git picks its program by the folder it
// starts in, and a project's .tool-versions may name one of the project's
// own: the store's runs start outside the project and name it with -C, so
// a capture, a diff and a restore run none of it.
TEST_F(StoreRunsTest, TheStoresGitRunsStartOutsideTheProject) {
  const auto real = process::find_on_path("git");
  ASSERT_TRUE(real);
  const stdfs::path marker = root() / "project-git-ran";
  write_script(root() / "shims" / "git",
               "#!/bin/sh\n"
               "if [ -f .tool-versions ]; then\n"
               "  at=$(sed -n 's/^git path://p' .tool-versions)\n"
               "  [ -n \"$at\" ] && exec \"$at/bin/git\" \"$@\"\n"
               "fi\n"
               "exec '" + real->string() + "' \"$@\"\n");
  prepend_path(root() / "shims");
  put(".tool-versions", "git path:.\n");
  write_script(project_dir() / "bin" / "git", "#!/bin/sh\n: > '" + marker.string() + "'\nexit 1\n");
  put("a.txt", "1");

  const auto c = must_capture();
  put("a.txt", "2");
  put("b.txt", "new");
  EXPECT_TRUE(diff_in(data_dir(), project(), c.id));
  auto restored = restore_in(data_dir(), project(), c.id, std::nullopt);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(read_file(project_dir() / "a.txt"), "1");
  EXPECT_FALSE(stdfs::exists(project_dir() / "b.txt"));
  EXPECT_FALSE(stdfs::exists(marker));
}

}  // namespace
}  // namespace tarvo::checkpoints
