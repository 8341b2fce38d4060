// Real git repositories for tests: a TempEnvTest whose home holds a git
// configuration with a fixed identity and "main" as the first branch (the
// system configuration is ignored), and a helper that runs git and fails the
// test when git does.
//
//   class StatusTest : public tarvo::testing::GitRepoTest {};
//   TEST_F(StatusTest, X) { init_repo(project_dir()); commit_all(project_dir(), "first"); }
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "testlib/test_env.h"

namespace tarvo::testing {

class GitRepoTest : public TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    write_file(home() / ".gitconfig",
               "[user]\n\tname = Test\n\temail = test@example.com\n"
               "[init]\n\tdefaultBranch = main\n"
               "[advice]\n\tdetachedHead = false\n"
               "[commit]\n\tgpgsign = false\n");
    set_env("GIT_CONFIG_NOSYSTEM", "1");
  }

  // Runs git in `folder`; standard output. A failing run fails the test.
  std::string run_git(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    process::RunOptions options;
    options.spawn.argv = {"git"};
    options.spawn.argv.insert(options.spawn.argv.end(), args.begin(), args.end());
    options.spawn.cwd = folder;
    options.poll_interval = std::chrono::milliseconds(1);
    auto out = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
    EXPECT_TRUE(out && out->status.success())
        << "git " << (args.empty() ? "" : args[0]) << ": " << (out ? out->err : out.error());
    return out ? out->out : std::string();
  }

  void init_repo(const std::filesystem::path& folder) { run_git(folder, {"init", "-q"}); }

  void commit_all(const std::filesystem::path& folder, const std::string& message) {
    run_git(folder, {"add", "-A"});
    run_git(folder, {"commit", "-q", "-m", message});
  }

  // Adds the repository at `source` to `repo` as the submodule at `at` (git
  // takes a local source only when the file protocol is allowed).
  void add_submodule(const std::filesystem::path& repo, const std::filesystem::path& source, const std::string& at) {
    run_git(repo, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.string(), at});
  }
};

}  // namespace tarvo::testing
