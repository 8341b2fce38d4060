// Shared set-up of the checkpoint suites: a project folder inside the test's
// own temporary folder, captures into the test's data folder, and a way to
// ask the real git about the private repository.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "checkpoints/capture.h"
#include "checkpoints/commands.h"
#include "registry/registry.h"
#include "support/store_key.h"
#include "support/process.h"
#include "testlib/test_env.h"

namespace tarvo::checkpoints::testing {

namespace stdfs = std::filesystem;

inline stdfs::path checkpoint_fixtures() { return tarvo::testing::fixtures_dir() / "checkpoints"; }

class CheckpointTest : public tarvo::testing::TempEnvTest {
 protected:
  std::string project() const { return project_dir().string(); }
  stdfs::path store_dir() const { return data_dir() / "checkpoints" / store_key(project()); }
  stdfs::path git_dir() const { return store_dir() / "git"; }

  void put(const std::string& relative, const std::string& body) { write_file(project_dir() / relative, body); }

  Result<TurnCheckpoint> capture(const std::string& label = "", std::optional<std::string> session = std::nullopt) {
    return create_turn_checkpoint(data_dir(), CaptureRequest{project(), std::move(session), label, std::nullopt});
  }

  TurnCheckpoint must_capture(const std::string& label = "", std::optional<std::string> session = std::nullopt) {
    auto c = capture(label, std::move(session));
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error());
    return c ? *c : TurnCheckpoint{};
  }

  // Runs the real git against the private repository; standard output.
  std::string store_git(std::vector<std::string> args) const {
    process::RunOptions options;
    options.spawn.argv = {"git", "--git-dir", git_dir().string()};
    options.spawn.argv.insert(options.spawn.argv.end(), args.begin(), args.end());
    auto out = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
    EXPECT_TRUE(out.has_value()) << out.error();
    return out ? out->out : std::string();
  }

  // Runs the real git in `dir` (a nested repository, a commit in it).
  void git_in(const stdfs::path& dir, std::vector<std::string> args) const {
    process::RunOptions options;
    options.spawn.argv = {"git", "-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@t"};
    options.spawn.argv.insert(options.spawn.argv.end(), args.begin(), args.end());
    auto out = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
    ASSERT_TRUE(out.has_value() && out->status.success()) << (out ? out->err : out.error());
  }

  // The paths of a commit's tree, one per line, sorted as git lists them.
  std::string tree_paths(const std::string& commit) const {
    return store_git({"ls-tree", "-r", "--name-only", commit});
  }

  // Puts the logging shim in front of the real git; its log is returned.
  stdfs::path log_git_runs() {
    const auto real = process::find_on_path("git");
    EXPECT_TRUE(real.has_value());
    const stdfs::path log = root() / "git.log";
    set_env("TARVO_REAL_GIT", real ? real->string() : "git");
    set_env("TARVO_GIT_LOG", log.string());
    prepend_path(checkpoint_fixtures() / "logging-git");
    return log;
  }
};

// The checkpoint commands driven through the registry, as the window drives them.
class CheckpointCommandsTest : public CheckpointTest {
 protected:
  void SetUp() override {
    CheckpointTest::SetUp();
    app_ = tarvo::testing::test_context();
  }

  Result<Json> call(std::string_view name, Json request) {
    return registry_.invoke(name, Json{{"request", std::move(request)}}, AppHandle(app_));
  }

  Registry registry_ = tarvo::testing::registry_of(commands());
  std::shared_ptr<AppContext> app_;
};

}  // namespace tarvo::checkpoints::testing
