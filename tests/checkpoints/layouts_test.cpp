// Capture and restore in the layouts users' own projects come in: a folder
// opened through a link, a linked git worktree, a submodule, a repository
// whose .git is a link (as the repo tool makes). Restores write beneath the
// project without following links; these layouts must still work.
#include <gtest/gtest.h>

#include <functional>

#include "checkpoint_env.h"

namespace tarvo::checkpoints {
namespace {

class LayoutsTest : public testing::CheckpointCommandsTest {
 protected:
  // A repository at `dir` with a.txt committed.
  void repository(const stdfs::path& dir) {
    stdfs::create_directories(dir);
    git_in(dir, {"init", "-q"});
    write_file(dir / "a.txt", "one");
    git_in(dir, {"add", "a.txt"});
    git_in(dir, {"commit", "-q", "-m", "a"});
  }

  std::string git_out(const stdfs::path& dir, std::vector<std::string> args) const {
    process::RunOptions options;
    options.spawn.argv = {"git", "-C", dir.string()};
    options.spawn.argv.insert(options.spawn.argv.end(), args.begin(), args.end());
    auto out = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
    EXPECT_TRUE(out.has_value() && out->status.success()) << (out ? out->err : out.error());
    return out ? out->out : std::string();
  }
};

TEST_F(LayoutsTest, CaptureAndRestoreWorkInTheUsersOwnLayouts) {
  struct Case {
    const char* what;
    // Makes the layout below `base`; answers the project path the user opens.
    std::function<stdfs::path(const stdfs::path& base)> make;
    bool git;  // the project is a work tree whose status must come back clean
  };
  const Case cases[] = {
      {"a project folder that is itself a link",
       [&](const stdfs::path& base) {
         write_file(base / "real" / "a.txt", "one");
         stdfs::create_symlink(base / "real", base / "app");
         return base / "app";
       },
       false},
      {"a project reached through a linked folder above it",
       [&](const stdfs::path& base) {
         write_file(base / "data" / "code" / "app" / "a.txt", "one");
         stdfs::create_symlink(base / "data" / "code", base / "code");
         return base / "code" / "app";
       },
       false},
      {"a linked git worktree",
       [&](const stdfs::path& base) {
         repository(base / "main");
         git_in(base / "main", {"worktree", "add", "-q", "-b", "feature", (base / "wt").string()});
         return base / "wt";
       },
       true},
      {"a submodule",
       [&](const stdfs::path& base) {
         repository(base / "lib");
         repository(base / "main");
         git_in(base / "main",
                {"-c", "protocol.file.allow=always", "submodule", "add", "-q", (base / "lib").string(), "libs/lib"});
         return base / "main" / "libs" / "lib";
       },
       true},
      {"a repository whose .git is a link",
       [&](const stdfs::path& base) {
         repository(base / "app");
         stdfs::rename(base / "app" / ".git", base / "app.git");
         stdfs::create_symlink(base / "app.git", base / "app" / ".git");
         return base / "app";
       },
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const stdfs::path opened = c.make(root() / ("layout" + std::to_string(++n)));
    const std::string project = opened.string();
    const std::string head = c.git ? git_out(opened, {"rev-parse", "HEAD"}) : "";

    const auto created = call("create_turn_checkpoint", Json{{"projectPath", project}});
    ASSERT_TRUE(created.has_value()) << created.error();
    write_file(opened / "a.txt", "two");
    write_file(opened / "new.txt", "new");
    const auto restored =
        call("restore_turn_checkpoint", Json{{"projectPath", project}, {"checkpointId", (*created)["id"]}});
    ASSERT_TRUE(restored.has_value()) << restored.error();
    EXPECT_EQ((*restored)["restored"], Json::array({"a.txt"}));
    EXPECT_EQ((*restored)["removed"], Json::array({"new.txt"}));
    EXPECT_EQ(read_file(opened / "a.txt"), "one");
    EXPECT_FALSE(stdfs::exists(opened / "new.txt"));
    if (c.git) {
      // The user's repository is read, never changed: same commit, nothing staged.
      EXPECT_EQ(git_out(opened, {"rev-parse", "HEAD"}), head);
      EXPECT_EQ(git_out(opened, {"status", "--porcelain"}), "");
    }
  }
}

}  // namespace
}  // namespace tarvo::checkpoints
