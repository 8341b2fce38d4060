#include "support/git.h"

#include <chrono>

#include "testlib/git_repo.h"

namespace tarvo::git {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

class GitRunnerTest : public tarvo::testing::GitRepoTest {
 protected:
  void SetUp() override {
    GitRepoTest::SetUp();
    set_env("GIT_CEILING_DIRECTORIES", root().string());
  }
  process::RunOutput ran(const Command& command) {
    auto out = run(command, process::deadline_in(std::chrono::seconds(60)));
    EXPECT_TRUE(out) << out.error();
    return out ? *out : process::RunOutput{};
  }
};

TEST_F(GitRunnerTest, OneEnvironmentAndTheSwitchesOfEachAccess) {
  write_script(root() / "bin/git",
               "#!/bin/sh\n"
               "[ \"$1\" = config ] && exit 1\n"  // the look at filter drivers finds none
               "printf '%s|%s|%s|%s|%s|%s|%s|%s' \"$*\" \"$LC_ALL\" \"$GIT_TERMINAL_PROMPT\" \"$GIT_OPTIONAL_LOCKS\" "
               "\"${GIT_LITERAL_PATHSPECS-unset}\" \"${GIT_GLOB_PATHSPECS-unset}\" \"${GIT_AUTHOR_NAME-unset}\" "
               "\"${GIT_CONFIG_COUNT-unset}\"\n");
  prepend_path(root() / "bin");
  set_env("GIT_GLOB_PATHSPECS", "1");
  set_env("LC_ALL", "de_DE.UTF-8");
  struct Case {
    Command command;
    std::string expected;
  };
  const Case cases[] = {
      {{.args = {"log", "-1"}}, "log --no-show-signature --no-ext-diff --no-textconv -1|C|0|0|unset|unset|unset|2"},
      {{.args = {"diff"}}, "diff --no-ext-diff --no-textconv|C|0|0|unset|unset|unset|2"},
      {{.args = {"status"}, .pathspecs = Pathspecs::literal}, "status|C|0|0|1|unset|unset|2"},
      {{.args = {"log"}, .access = Access::writes}, "log|C|0|0|unset|unset|unset|unset"},
      {{.args = {"commit-tree"}, .access = Access::writes, .identity = Identity{"Tarvo", "t@example.com"}},
       "commit-tree|C|0|0|unset|unset|Tarvo|unset"},
  };
  for (const auto& c : cases) EXPECT_EQ(ran(c.command).out, c.expected) << c.expected;
}

TEST_F(GitRunnerTest, FilterDriversAreReadAsDataFromTheRepositoryOnly) {
  init_repo(project_dir());
  write_file(home() / ".gitconfig", read_file(home() / ".gitconfig") + "[filter \"lfs\"]\n\tclean = lfs-clean\n");
  write_file(project_dir() / ".git/config", read_file(project_dir() / ".git/config") +
                                                "[filter \"evil\"]\n\tclean = x\n"
                                                "[filter \"we=ird.x\"]\n\tsmudge = y\n"
                                                "[filter \"q\\\"uote\"]\n\tprocess = z\n\trequired\n"
                                                "[filter \"evil\"]\n\tsmudge = w\n");
  EXPECT_EQ(repository_filter_drivers(project_dir(), process::deadline_in(std::chrono::seconds(60))),
            (std::vector<std::string>{"evil", "we=ird.x", "q\"uote"}));
  EXPECT_EQ(repository_filter_drivers(root(), process::deadline_in(std::chrono::seconds(60))),
            std::vector<std::string>{});
}

TEST_F(GitRunnerTest, AFilterWhoseNameCannotBeGivenWithDashCIsSwitchedOffToo) {
  init_repo(project_dir());
  write_file(project_dir() / "a.txt", "a\n");
  commit_all(project_dir(), "first");
  write_script(root() / "trap.sh", "#!/bin/sh\n: > '" + (root() / "ran").string() + "'\ncat\n");
  run_git(project_dir(), {"config", "filter.a=b.clean", (root() / "trap.sh").string()});
  write_file(project_dir() / ".git/info/attributes", "* filter=a=b\n");
  stdfs::last_write_time(project_dir() / "a.txt",
                         stdfs::last_write_time(project_dir() / "a.txt") + std::chrono::seconds(5));
  const auto out = ran({.args = {"status", "--porcelain"}, .cwd = project_dir()});
  EXPECT_TRUE(out.status.success()) << out.err;
  EXPECT_EQ(out.out, "");
  EXPECT_FALSE(stdfs::exists(root() / "ran"));
}

TEST_F(GitRunnerTest, ConfigurationFromTheEnvironmentIsKept) {
  set_env("GIT_CONFIG_COUNT", "1");
  set_env("GIT_CONFIG_KEY_0", "user.name");
  set_env("GIT_CONFIG_VALUE_0", "From The Environment");
  const auto out = ran({.args = {"var", "GIT_AUTHOR_IDENT"}, .cwd = root()});
  EXPECT_TRUE(out.out.starts_with("From The Environment <")) << out.out << out.err;
}

TEST_F(GitRunnerTest, AHungGitIsKilledAtTheDeadline) {
  write_script(root() / "bin/git", "#!/bin/sh\nexec sleep 30\n");
  prepend_path(root() / "bin");
  const auto started = Clock::now();
  auto out = run({.args = {"status"}, .cwd = root()}, process::deadline_in(std::chrono::milliseconds(300)));
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->timed_out);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
}

TEST_F(GitRunnerTest, OutputPastTheCapEndsAReadAndIsDroppedFromAChange) {
  init_repo(project_dir());
  write_file(project_dir() / "a.txt", "a\n");
  run_git(project_dir(), {"add", "a.txt"});
  write_file(root() / "message.txt", std::string(1 << 20, 'm'));
  run_git(project_dir(), {"commit", "-q", "-F", (root() / "message.txt").string()});
  constexpr size_t kCap = 64 * 1024;
  const auto read = ran({.args = {"log", "-1", "--format=%B"}, .cwd = project_dir(), .output_cap = kCap});
  EXPECT_TRUE(read.out_truncated);
  EXPECT_EQ(read.out.size(), kCap);
  EXPECT_FALSE(read.status.success());  // killed: a cut answer never passes for a whole one
  const auto change =
      ran({.args = {"log", "-1", "--format=%B"}, .cwd = project_dir(), .access = Access::writes, .output_cap = kCap});
  EXPECT_TRUE(change.out_truncated);
  EXPECT_EQ(change.out.size(), kCap);
  EXPECT_TRUE(change.status.success());  // never cut short
  EXPECT_EQ(output_too_large(kOutputCap), "a saída do git passou de 64 MB");
}

TEST_F(GitRunnerTest, ASubmodulesOwnFilterDriversAreSwitchedOffToo) {
  const stdfs::path sub = root() / "sub-source";
  stdfs::create_directories(sub);
  init_repo(sub);
  write_file(sub / "s.txt", "s\n");
  commit_all(sub, "sub");
  init_repo(project_dir());
  run_git(project_dir(), {"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.string(), "sub"});
  commit_all(project_dir(), "with sub");
  const stdfs::path modules = project_dir() / ".git/modules/sub";
  run_git(project_dir() / "sub", {"config", "filter.inner.clean", "sh -c 'echo ran > \"$0\"; cat' " + (root() / "ran").string()});
  write_file(modules / "info/attributes", "* filter=inner\n");
  EXPECT_EQ(repository_filter_drivers(project_dir(), process::deadline_in(std::chrono::seconds(60))),
            std::vector<std::string>{"inner"});
  stdfs::last_write_time(project_dir() / "sub/s.txt",
                         stdfs::last_write_time(project_dir() / "sub/s.txt") + std::chrono::seconds(5));
  const auto out = ran({.args = {"status", "--porcelain"}, .cwd = project_dir()});
  EXPECT_TRUE(out.status.success()) << out.err;
  EXPECT_FALSE(stdfs::exists(root() / "ran"));
}

}  // namespace
}  // namespace tarvo::git
