#include "vund/session/state.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "testlib/test_env.h"

namespace tarvo::vund::session {
namespace {

namespace stdfs = std::filesystem;

class SessionRecordTest : public tarvo::testing::TempEnvTest {
 protected:
  // A registered-looking record around `sleep 30` (or a child that has
  // already ended) with a fork copy of its own.
  std::unique_ptr<VundSession> record(bool ended, pid_t& pid) {
    process::SpawnOptions options;
    options.argv = ended ? std::vector<std::string>{"true"} : std::vector<std::string>{"sleep", "30"};
    auto child = background::LongChild::spawn(options);
    EXPECT_TRUE(child) << child.error();
    pid = child->pid();
    if (ended) {
      // Until it has ended, but left for the record's own poll to reap.
      EXPECT_TRUE(tarvo::testing::eventually([&] { return child->wait_for(std::chrono::milliseconds(50)).has_value(); }));
    }
    write_file(tmp() / "fork.jsonl", "{}\n");
    auto session = std::make_unique<VundSession>();
    session->fork_file = tmp() / "fork.jsonl";
    session->flags = std::make_shared<SessionFlags>();
    session->child.emplace(std::move(*child));
    return session;
  }

  // True once `pid` has been reaped (by whoever waits for it).
  static bool reaped_within(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::kill(pid, 0) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return errno == ESRCH;
  }
};

TEST_F(SessionRecordTest, OnlyStopLockedSignalsTheAgent) {
  struct Case {
    const char* name;
    bool ended;     // the agent has exited before its record goes
    bool stop;      // through stop_locked, or the record merely released
    bool running;   // the agent still runs right after
  };
  const Case cases[] = {
      {"released while running", false, false, true},
      {"stopped while running", false, true, false},
      {"stopped after its exit", true, true, false},
      {"released after its exit", true, false, false},
  };
  for (const auto& c : cases) {
    pid_t pid = -1;
    auto session = record(c.ended, pid);
    if (c.stop) {
      EXPECT_TRUE(stop_locked(session)) << c.name;
      EXPECT_FALSE(session) << c.name;
    } else {
      session.reset();
    }
    EXPECT_FALSE(stdfs::exists(tmp() / "fork.jsonl")) << c.name;
    EXPECT_EQ(::kill(pid, 0) == 0, c.running) << c.name;
    if (c.running) {
      // Left running, not left behind: once it ends it is reaped.
      ::kill(pid, SIGKILL);
      EXPECT_TRUE(reaped_within(pid, std::chrono::seconds(20))) << c.name;
    } else {
      EXPECT_EQ(errno, ESRCH) << c.name;
    }
  }
}

TEST_F(SessionRecordTest, AnEmptySlotStopsNothing) {
  std::unique_ptr<VundSession> empty;
  EXPECT_TRUE(stop_locked(empty));
}

}  // namespace
}  // namespace tarvo::vund::session
