/*
 * Exercises the functions that run git for the checkpoint store: identity and environment,
 * deadlines, error texts and output decoding. Some tests use the real git on a bare repository,
 * others put a fake git first on the path whose mode variable selects how it behaves.
 * run_git_bytes returns output untouched, run_git returns it as valid UTF-8, and plain_git also
 * works before a repository exists.
 */
#include "checkpoints/git_runner.h"

#include <gtest/gtest.h>

#include <fstream>

#include "checkpoint_env.h"

namespace tarvo::checkpoints {
namespace {

namespace stdfs = std::filesystem;

using testing::CheckpointTest;
using testing::checkpoint_fixtures;

const std::string kDeadlineText = "Não foi possível executar o git: O checkpoint excedeu o limite de 15 segundos.";

class GitRunnerTest : public CheckpointTest {
 protected:
  void SetUp() override {
    CheckpointTest::SetUp();
    stdfs::create_directories(repo_dir());
  }
  stdfs::path repo_dir() const { return root() / "repo.git"; }
  // Without a deadline argument the run is given none; tests of time limits pass their own.
  GitRepo repo(std::optional<Deadline> deadline = std::nullopt) const {
    return GitRepo{repo_dir(), project_dir(), deadline};
  }
  // Call it before the run under test: the runner finds git through the path, and the fake reads
  // its mode and the file for its process ids from the environment.
  void use_fake_git(const std::string& mode) {
    set_env("TARVO_FAKE_GIT_MODE", mode);
    set_env("TARVO_FAKE_GIT_PIDS", (root() / "pids").string());
    prepend_path(checkpoint_fixtures() / "fake-git");
  }
};

TEST_F(GitRunnerTest, RunsWithTheIdentityAndNoPrompt) {
  ASSERT_TRUE(plain_git({"init", "--bare", "--quiet", repo_dir().string()}, std::nullopt, -1).has_value());
  auto out = run_git(repo(), {"var", "GIT_AUTHOR_IDENT"});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_TRUE(out->starts_with("Tarvo <checkpoints@tarvo.local> ")) << *out;
  auto committer = run_git(repo(), {"var", "GIT_COMMITTER_IDENT"});
  ASSERT_TRUE(committer.has_value());
  EXPECT_TRUE(committer->starts_with("Tarvo <checkpoints@tarvo.local> ")) << *committer;
}

// glibc's allocator keeps git's heap until the run ends; settings of the
// application's own environment come after and win.
TEST_F(GitRunnerTest, RunsKeepTheirHeapUntilTheyEnd) {
  ASSERT_TRUE(plain_git({"init", "--bare", "--quiet", repo_dir().string()}, std::nullopt, -1).has_value());
  // An alias starting with "!" runs a shell command that inherits git's environment, so printenv
  // shows what the runner handed to git.
  const auto tunables = [&] { return run_git(repo(), {"-c", "alias.tunables=!printenv GLIBC_TUNABLES", "tunables"}); };
  const std::string kept = "glibc.malloc.trim_threshold=268435456:glibc.malloc.top_pad=67108864";
  EXPECT_EQ(tunables().value_or("<failed>"), kept + "\n");
  set_env("GLIBC_TUNABLES", "glibc.malloc.top_pad=0");
  EXPECT_EQ(tunables().value_or("<failed>"), kept + ":glibc.malloc.top_pad=0\n");
}

TEST_F(GitRunnerTest, PassedDeadlineStartsNothingAndClearsTheLock) {
  use_fake_git("hang");
  // A lock that is there beforehand shows that the cleanup happens even when no process was
  // started.
  write_file(repo_dir() / "index.lock", "");
  const Deadline past = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
  auto r = run_git_bytes(repo(past), {"status"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), kDeadlineText);
  EXPECT_FALSE(stdfs::exists(repo_dir() / "index.lock"));
  EXPECT_FALSE(stdfs::exists(root() / "pids"));  // the fake never ran

  auto plain = plain_git({"init"}, past, -1);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(), kDeadlineText);
}

TEST_F(GitRunnerTest, HungGitIsKilledWithItsGroupAtTheDeadline) {
  use_fake_git("hang");
  // The callback reports whether the fake had time to record both process ids; with too short a
  // limit it may be killed before that, and the kill would prove nothing about the child.
  tarvo::testing::with_growing_limit(std::chrono::milliseconds(700), [&](auto limit) {
    // Drops ids left by an earlier attempt, so that the count below belongs to this run.
    stdfs::remove(root() / "pids");
    // The deadline is taken from the clock here, inside the callback, so each attempt gets its
    // full limit.
    auto r = run_git_bytes(repo(std::chrono::steady_clock::now() + limit), {"add", "-A"});
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(r ? std::string() : r.error(), kDeadlineText);
    // The fake left index.lock behind; the runner removed it after the kill.
    EXPECT_FALSE(stdfs::exists(repo_dir() / "index.lock"));
    return tarvo::testing::pids_in(root() / "pids").size() >= 2;
  });
  const auto pids = tarvo::testing::pids_in(root() / "pids");
  // Stops here because both ids are indexed below.
  ASSERT_GE(pids.size(), 2u) << "the fake never recorded its child";
  // The runner waits for its own child, which must be gone at once; the grandchild is reaped by
  // another process and is allowed a moment.
  EXPECT_TRUE(tarvo::testing::process_gone(pids[0]));
  EXPECT_TRUE(tarvo::testing::gone_soon(pids[1]));  // the child it started went with the group
}

TEST_F(GitRunnerTest, UnsuccessfulRunNamesGitsCommandAndTrimmedStderr) {
  use_fake_git("fail");
  auto r = run_git(repo(), {"ls-files", "-z"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "git ls-files falhou: fatal: not a usable index");
  // The name in the message is the first argument that is not an option, so "--literal-pathspecs"
  // is passed over and "add" is reported.
  auto batch = run_git(repo(), {"--literal-pathspecs", "add"});
  EXPECT_EQ(batch.error(), "git add falhou: fatal: not a usable index");  // not the option before it
  // plain_git answers one fixed sentence and leaves git's stderr out of it.
  auto plain = plain_git({"init"}, std::nullopt, -1);
  EXPECT_EQ(plain.error(), "Não foi possível preparar o repositório de checkpoints.");
}

TEST_F(GitRunnerTest, TextOutputReplacesInvalidUtf8AndBytesStayRaw) {
  use_fake_git("binary");
  // The literal is split because a hex escape takes every hex digit after it: "\xfeend" would
  // swallow the "e".
  EXPECT_EQ(run_git_bytes(repo(), {"show"}).value(), "ok\xff\xfe" "end");
  // Each invalid byte gets its own U+FFFD, so two bytes become two replacement characters of three
  // bytes each.
  EXPECT_EQ(run_git(repo(), {"show"}).value(), "ok\xEF\xBF\xBD\xEF\xBF\xBD" "end");
  // The same with a deadline that is far away.
  const Deadline later = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  EXPECT_EQ(run_git_bytes(repo(later), {"show"}).value(), "ok\xff\xfe" "end");
}

TEST_F(GitRunnerTest, MissingGitIsReportedWithThePrefix) {
  // The path is reduced to the test's own folder, which holds no git, so starting the process
  // fails and the system's reason follows the prefix.
  set_path(root().string());
  auto r = run_git(repo(), {"status"});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Não foi possível executar o git: ")) << r.error();
  EXPECT_NE(r.error().find("os error"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace tarvo::checkpoints
