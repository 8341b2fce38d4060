// The settings screen's save and the agent extension's grant take turns on
// the policy's kernel lock: neither undoes what the other stored while it
// was between its read and its write. The grant is the extension's own
// code, run by node (store_grant.mjs beside this file).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "permissions/policy.h"
#include "permissions/policy_file.h"
#include "support/fd.h"
#include "support/process.h"
#include "testlib/lock_waiter.h"
#include "testlib/test_env.h"

namespace tarvo::permissions {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using Rules = std::vector<std::string>;

class PolicyLockTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    project_ = root() / "project";
    stdfs::create_directories(project_);
    ASSERT_TRUE(save_policy_in(data_dir(), project_, Json{{"defaults", {{"shell", "ask"}}}}));
    file_ = policy_file(data_dir(), project_).value();
  }

  // The policy as the settings screen reads it.
  Json loaded() const { return kPermissionPolicy.encode(read_policy_in(data_dir(), project_).value()); }

  static Json with_rule(Json policy, const std::string& match, const std::string& decision) {
    policy["rules"].push_back({{"capability", "shell"}, {"createdAt", 1}, {"decision", decision}, {"match", match}});
    return policy;
  }

  // "<decision> <match>" of each rule in the file, sorted.
  Rules rules() const {
    const PermissionPolicy policy = read_policy_in(data_dir(), project_).value();
    Rules out;
    for (const auto& rule : policy.rules) out.push_back(rule.decision + " " + rule.match);
    std::sort(out.begin(), out.end());
    return out;
  }

  // The extension's grant of `command`, waiting at most `wait_seconds` for
  // the lock.
  std::vector<std::string> grant_argv(const std::string& command, int wait_seconds) const {
    const auto source = tarvo::testing::source_dir();
    return {"node", (source / "tests" / "permissions" / "store_grant.mjs").string(),
            (source / "resources" / "node" / "extensions" / "vund-studio-permissions-extension.mjs").string(),
            file_.string(), command, std::to_string(wait_seconds)};
  }

  // What the grant answered: "stored" or "refused".
  std::string grant_now(const std::string& command, int wait_seconds) const {
    process::RunOptions options;
    options.spawn.argv = grant_argv(command, wait_seconds);
    options.spawn.new_process_group = true;
    auto run = process::run_bounded(options, process::deadline_in(60s));
    if (!run) return run.error();
    return run->out + run->err;
  }

  stdfs::path project_;
  stdfs::path file_;
};

// One line from `fd`, without its end; what there is at the end of the stream.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

TEST_F(PolicyLockTest, ASaveWaitsForAHeldLockThenFailsWritingNothingAndOnceLetGoKeepsWhatTheHolderStored) {
  const Json before = loaded();
  Fd held(::open((file_.native() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(held);
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  // The holder stores a grant, as the extension does under the lock.
  write_file(file_, json::dump_sorted_pretty(with_rule(before, "npm test", "allow")));
  const std::string granted = read_file(file_);

  const auto start = std::chrono::steady_clock::now();
  auto busy = save_policy_in(data_dir(), project_, with_rule(before, "rm *", "deny"), &before, {.lock_wait = 200ms});
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), kPolicyBusy);
  EXPECT_GE(waited, 200ms);
  EXPECT_EQ(read_file(file_), granted);

  // Let go, the same save reads the grant and its compare refuses it; made
  // over the policy as it now is, it keeps the grant.
  held.reset();
  auto refused = save_policy_in(data_dir(), project_, with_rule(before, "rm *", "deny"), &before, {.lock_wait = 200ms});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kPolicyChangedSinceRead);
  const Json now = loaded();
  ASSERT_TRUE(save_policy_in(data_dir(), project_, with_rule(now, "rm *", "deny"), &now));
  EXPECT_EQ(rules(), (Rules{"allow npm test", "deny rm *"}));
}

TEST_F(PolicyLockTest, ASaveOfOneProjectDoesNotWaitBehindASaveOfAnotherProjectWhoseLockIsHeld) {
  const stdfs::path other = root() / "other";
  stdfs::create_directories(other);
  ASSERT_TRUE(save_policy_in(data_dir(), other, Json{{"defaults", {{"shell", "ask"}}}}));
  const stdfs::path other_file = policy_file(data_dir(), other).value();
  Fd held(::open((other_file.native() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(held);
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  const tarvo::testing::LockWaitWatch watch;
  Result<PermissionPolicy> waiting = fail(std::string("not run"));
  std::thread other_save([&] {
    waiting = save_policy_in(data_dir(), other, Json{{"defaults", {{"shell", "deny"}}}}, nullptr, {.lock_wait = 60s});
  });
  const bool other_waits = watch.waited();
  // This project's lock is free: its save has nothing to wait for.
  auto saved = save_policy_in(data_dir(), project_, with_rule(loaded(), "rm *", "deny"), nullptr, {.lock_wait = 500ms});
  held.reset();
  other_save.join();
  ASSERT_TRUE(other_waits);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(rules(), (Rules{"deny rm *"}));
  EXPECT_TRUE(waiting) << waiting.error();
}

TEST_F(PolicyLockTest, AGrantWhileASaveIsBetweenItsCompareAndItsWriteIsNotWrittenOver) {
  const Json before = loaded();
  std::string during;
  auto saved = save_policy_in(data_dir(), project_, with_rule(before, "rm *", "deny"), &before,
                              {.before_write = [&] { during = grant_now("npm test", 0); }});
  ASSERT_TRUE(saved) << saved.error();
  // A grant that answered "stored" is in the file; one refused is asked
  // for again next time, and then joins the saved policy.
  if (during == "stored\n") {
    EXPECT_EQ(rules(), (Rules{"allow npm test", "deny rm *"}));
  }
  EXPECT_EQ(during, "refused\n");
  EXPECT_EQ(grant_now("npm test", 5), "stored\n");
  EXPECT_EQ(rules(), (Rules{"allow npm test", "deny rm *"}));
}

TEST_F(PolicyLockTest, ASaveWhileAGrantIsBetweenItsReadAndItsWriteIsNotUndoneByTheGrant) {
  const Json before = loaded();
  process::SpawnOptions spawn;
  spawn.argv = grant_argv("npm test", 5);
  spawn.argv.push_back("pause");
  spawn.stdin_mode = process::Stdio::pipe;
  spawn.stderr_mode = process::Stdio::inherit;
  spawn.new_process_group = true;
  auto child = process::Child::spawn(spawn);
  ASSERT_TRUE(child) << child.error();
  Fd in = child->take_stdin();
  Fd out = child->take_stdout();
  ASSERT_EQ(read_line(out.get()), "gap");

  auto saved = save_policy_in(data_dir(), project_, with_rule(before, "rm *", "deny"), &before, {.lock_wait = 100ms});
  ASSERT_EQ(::write(in.get(), "\n", 1), 1);
  in.reset();
  EXPECT_EQ(read_line(out.get()), "stored");
  EXPECT_TRUE(child->wait().success());

  // A save that answered success is in the file; one refused says so.
  if (saved) {
    EXPECT_EQ(rules(), (Rules{"allow npm test", "deny rm *"}));
  }
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), kPolicyBusy);
  EXPECT_EQ(rules(), (Rules{"allow npm test"}));
  // Tried again, it finds the grant, and its compare refuses it.
  auto again = save_policy_in(data_dir(), project_, with_rule(before, "rm *", "deny"), &before);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kPolicyChangedSinceRead);
}

}  // namespace
}  // namespace tarvo::permissions
