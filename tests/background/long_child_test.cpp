#include "background/long_child.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>

#include "background/detached.h"
#include "testlib/test_env.h"

namespace tarvo::background {
namespace {

using tarvo::testing::gone_soon;
using tarvo::testing::process_gone;

// Lines of one stream, collected from its reader thread.
struct Collected {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::promise<std::optional<std::string>> ended;

  LineReader reader(size_t longest = 1 << 20) {
    return {.longest = longest,
            .on_line =
                [this](std::string line, bool overlong) {
                  std::lock_guard lock(mutex);
                  lines.push_back((overlong ? "!" : "") + line);
                  return line != "stop";
                },
            .on_end = [this](std::optional<std::string> error) { ended.set_value(std::move(error)); }};
  }
  // The pid the child printed as its first line, once it has come (0 when
  // it never came).
  pid_t first_pid() {
    const bool came = tarvo::testing::eventually([this] {
      std::lock_guard lock(mutex);
      return !lines.empty();
    });
    EXPECT_TRUE(came);
    std::lock_guard lock(mutex);
    return came ? std::stoi(lines[0]) : 0;
  }
  std::vector<std::string> after_end() {
    auto future = ended.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::lock_guard lock(mutex);
    return lines;
  }
};

class LongChildTest : public tarvo::testing::TempEnvTest {
 protected:
  LongChild spawn(const std::string& script) {
    auto child = LongChild::spawn({.argv = {"sh", "-c", script}});
    EXPECT_TRUE(child) << child.error();
    return std::move(*child);
  }
};

TEST_F(LongChildTest, LinesOfBothStreamsAndInput) {
  auto child = spawn("read x; echo \"got $x\"; printf 'a\\r\\n\\377\\nlast' ; echo oops >&2");
  Collected out, err;
  ASSERT_TRUE(child.read_stdout(out.reader()));
  ASSERT_TRUE(child.read_stderr(err.reader()));
  ASSERT_TRUE(child.write("hello\n"));
  EXPECT_EQ(out.after_end(), (std::vector<std::string>{"got hello", "a", "\uFFFD", "last"}));
  EXPECT_EQ(err.after_end(), std::vector<std::string>{"oops"});
  EXPECT_TRUE(child.stop().success());
  EXPECT_EQ(child.write("late\n").error(), "Broken pipe (os error 32)");
}

TEST_F(LongChildTest, AReaderStopsWhenItsHandlerSaysSoAndCutsLongLines) {
  auto child = spawn("echo one; head -c 3000 /dev/zero | tr '\\0' x; echo; echo stop; echo never; sleep 30");
  Collected out;
  ASSERT_TRUE(child.read_stdout(out.reader(1000)));
  const auto lines = out.after_end();  // ends without the child's end
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "one");
  EXPECT_EQ(lines[1], "!" + std::string(240, 'x'));
  EXPECT_EQ(lines[2], "stop");
}

TEST_F(LongChildTest, StopAndReleaseEndTheWholeGroup) {
  for (const bool by_stop : {true, false}) {
    pid_t background = 0;
    Collected out;
    {
      auto child = spawn("sleep 30 & echo $!; exec sleep 30");
      ASSERT_TRUE(child.read_stdout(out.reader()));
      background = out.first_pid();
      ASSERT_NE(background, 0);
      if (by_stop) {
        EXPECT_EQ(child.stop().signal, SIGKILL);
      }
    }
    // Killing the group ends the output, which ends the reader by itself.
    out.after_end();
    EXPECT_TRUE(gone_soon(background)) << by_stop;
  }
}

// What the child started in a session (and group) of its own, as the
// agent's goal extension starts a validator, is out of reach of the group's
// kill and has no deadline once its parent is gone: stop ends it too, with
// or without a grace, unless the spawn said that what it detaches is kept.
TEST_F(LongChildTest, StopEndsWhatTheChildTookOutOfItsGroup) {
  struct Case {
    std::chrono::milliseconds grace;
    bool kept;
  };
  for (const Case c : {Case{std::chrono::milliseconds(0), false}, Case{std::chrono::milliseconds(50), false},
                       Case{std::chrono::milliseconds(0), true}}) {
    const std::string label = std::to_string(c.grace.count()) + (c.kept ? " kept" : "");
    Collected out;
    auto child =
        LongChild::spawn({.argv = {"sh", "-c", "setsid sleep 600 </dev/null >/dev/null 2>&1 & echo $!; exec sleep 600"},
                          .keeps_what_it_detaches = c.kept});
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(child->read_stdout(out.reader()));
    const pid_t away = out.first_pid();
    ASSERT_NE(away, 0) << label;
    // Out of the group once setsid has run (it runs before the exec).
    ASSERT_TRUE(tarvo::testing::eventually([&] { return ::getpgid(away) == away; })) << label;
    child->stop(c.grace);
    out.after_end();  // the reader lets go of `out` before the next case
    if (c.kept) {
      EXPECT_FALSE(process_gone(away)) << label;
      ::kill(away, SIGKILL);
    } else {
      EXPECT_TRUE(gone_soon(away)) << label;
    }
  }
}

// What the child started in a session of its own is ended with it however
// the run ends, even once the shell that started it has gone and it hangs
// from no process of the child's any more (a tool's daemon, a shell's job).
TEST_F(LongChildTest, WhatTheChildOrphanedInASessionOfItsOwnEndsWithIt) {
  enum class End { by_itself, stop, stop_with_grace, let_go };
  for (const End end : {End::by_itself, End::stop, End::stop_with_grace, End::let_go}) {
    const int label = static_cast<int>(end);
    Collected out;
    // The inner shell has ended once "ready" comes: the sleep is an orphan.
    auto child = spawn("sh -c 'setsid sleep 600 </dev/null >/dev/null 2>&1 & echo $!'; echo ready; read x; exit 0");
    ASSERT_TRUE(child.read_stdout(out.reader()));
    const pid_t away = out.first_pid();
    ASSERT_NE(away, 0) << label;
    ASSERT_TRUE(tarvo::testing::eventually([&] {
      std::lock_guard lock(out.mutex);
      return out.lines.size() == 2;
    })) << label;
    switch (end) {
      case End::by_itself:
        ASSERT_TRUE(child.write("end\n"));
        ASSERT_TRUE(tarvo::testing::eventually([&] { return child.wait_for(std::chrono::milliseconds(50)).has_value(); }));
        EXPECT_EQ(child.stop().code, 0);
        break;
      case End::stop:
        child.stop();
        break;
      case End::stop_with_grace:
        child.stop(std::chrono::milliseconds(50));
        break;
      case End::let_go:
        ASSERT_TRUE(child.let_go());
        ASSERT_TRUE(child.write("end\n"));
        break;
    }
    const bool gone = gone_soon(away, std::chrono::seconds(5));
    EXPECT_TRUE(gone) << label;
    if (!gone) ::kill(away, SIGKILL);
    out.after_end();
  }
}

TEST_F(LongChildTest, TermGraceLetsAChildEndOrKillsItAfterwards) {
  struct Case {
    const char* script;
    std::optional<int> code, signal;
    std::chrono::milliseconds grace;
  };
  // The grace that is to be enough is far more than a loaded machine needs to
  // run the trap (stop returns at the exit); the one that is to run out is short.
  const Case cases[] = {
      {"trap 'exit 7' TERM; echo up; while :; do sleep 0.05; done", 7, std::nullopt, std::chrono::seconds(60)},
      {"trap '' TERM; echo up; while :; do sleep 0.05; done", std::nullopt, SIGKILL, std::chrono::milliseconds(500)},
  };
  for (const auto& c : cases) {
    auto child = spawn(c.script);
    Collected out;
    ASSERT_TRUE(child.read_stdout(out.reader()));
    ASSERT_TRUE(tarvo::testing::eventually([&] {
      std::lock_guard lock(out.mutex);
      return !out.lines.empty();
    }));
    const auto status = child.stop(c.grace);
    EXPECT_EQ(status.code, c.code) << c.script;
    EXPECT_EQ(status.signal, c.signal) << c.script;
    out.after_end();
  }
}

TEST_F(LongChildTest, LettingGoLeavesItRunningAndReapsItLater) {
  pid_t pid = 0;
  Collected out;
  {
    // Seconds after the handle has gone, it still runs.
    auto child = spawn("sleep 2; echo alive; exec sleep 30");
    ASSERT_TRUE(child.read_stdout(out.reader()));
    pid = child.pid();
    ASSERT_TRUE(child.let_go());
  }
  ASSERT_TRUE(tarvo::testing::eventually([&] {
    std::lock_guard lock(out.mutex);
    return !out.lines.empty();
  }));
  EXPECT_FALSE(process_gone(pid));
  ::kill(pid, SIGKILL);
  // Reaped by its waiter, not left a zombie.
  EXPECT_TRUE(tarvo::testing::eventually([&] { return ::kill(pid, 0) != 0; }));
  EXPECT_EQ(out.after_end(), std::vector<std::string>{"alive"});
}

// A child let go ends what it left in its group once it ends, whether it
// ended before it was let go or after: the keeper forgets the group when the
// leader is reaped, so anything left in it would outlive us.
TEST_F(LongChildTest, ALetGoChildEndsWhatItLeftInItsGroupWhenItEnds) {
  for (const bool ends_first : {true, false}) {
    auto child = spawn("sleep 30 & echo $!; read x; exit 3");
    Collected out;
    ASSERT_TRUE(child.read_stdout(out.reader()));
    const pid_t left = out.first_pid();
    ASSERT_NE(left, 0);
    const pid_t leader = child.pid();
    if (ends_first) {
      ASSERT_TRUE(child.write("end\n"));
      ASSERT_TRUE(tarvo::testing::eventually([&] { return child.wait_for(std::chrono::milliseconds(50)).has_value(); }));
    }
    ASSERT_TRUE(child.let_go());
    if (!ends_first) {
      ASSERT_TRUE(child.write("end\n"));
    }
    EXPECT_TRUE(tarvo::testing::eventually([&] { return ::kill(leader, 0) != 0; })) << ends_first;
    const bool gone = gone_soon(left, std::chrono::seconds(5));
    EXPECT_TRUE(gone) << ends_first;
    if (!gone) ::kill(left, SIGKILL);
    out.after_end();
  }
}

// A child that ends by itself answers its own status, however it ended,
// and what it left in its group is gone by then, before any stop.
TEST_F(LongChildTest, AnEndedChildAnswersItsStatusAndTakesWhatItLeft) {
  struct Case {
    const char* end;
    std::optional<int> code, signal;
  };
  for (const Case c : {Case{"exit 3", 3, std::nullopt}, Case{"kill -TERM $$", std::nullopt, SIGTERM},
                       Case{"kill -SEGV $$", std::nullopt, SIGSEGV}}) {
    auto child = spawn(std::string("sleep 30 & echo $!; ") + c.end);
    Collected out;
    ASSERT_TRUE(child.read_stdout(out.reader()));
    std::optional<process::ExitStatus> ended;
    ASSERT_TRUE(tarvo::testing::eventually([&] { return (ended = child.wait_for(std::chrono::milliseconds(50))).has_value(); }));
    EXPECT_EQ(ended->code, c.code) << c.end;
    EXPECT_EQ(ended->signal, c.signal) << c.end;
    const pid_t left = out.first_pid();
    ASSERT_NE(left, 0);
    EXPECT_TRUE(process_gone(left)) << c.end;
    const auto stopped = child.stop();
    EXPECT_EQ(stopped.code, c.code) << c.end;
    EXPECT_EQ(stopped.signal, c.signal) << c.end;
    // The reader is not joined: it ends when the sleep that held its pipe is
    // gone, and `out` must still be there when it says so.
    out.after_end();
  }
}

TEST_F(LongChildTest, ChunksComeAsTheyAreWrittenWithoutWaitingForALineEnd) {
  auto child = spawn("printf 'Chave: '; read answer; printf 'ok %s' \"$answer\"");
  std::mutex mutex;
  std::string seen;
  std::promise<std::optional<std::string>> ended;
  ASSERT_TRUE(child.read_stdout(ChunkReader{.chunk = 4, .on_bytes = [&](std::string_view bytes) {
                                              std::lock_guard lock(mutex);
                                              seen.append(bytes);
                                              return true;
                                            },
                                            .on_end = [&](std::optional<std::string> error) { ended.set_value(error); }}));
  ASSERT_TRUE(tarvo::testing::eventually([&] {
    std::lock_guard lock(mutex);
    return seen == "Chave: ";
  }));
  ASSERT_TRUE(child.write("s3\n"));
  auto future = ended.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(future.get(), std::nullopt);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, "Chave: ok s3");
}

TEST_F(LongChildTest, AStartThatFailsSaysWhyAndLeavesNothingRunning) {
  struct Case {
    process::SpawnOptions spawn;
    const char* error;
  };
  const Case cases[] = {
      {{.argv = {"/nonexistent/agent"}}, "No such file or directory (os error 2)"},
      {{.argv = {"true"}, .cwd = "/nonexistent"}, "No such file or directory (os error 2)"},
      {{.argv = {"/dev/null"}}, "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    auto child = LongChild::spawn(c.spawn);
    ASSERT_FALSE(child) << c.spawn.argv[0];
    EXPECT_EQ(child.error(), c.error) << c.spawn.argv[0];
  }
  // Nothing of ours is left but the keeper.
  std::vector<pid_t> ours;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (tarvo::testing::parent_of(pid) == ::getpid() && !process_gone(pid)) ours.push_back(pid);
  }
  EXPECT_EQ(ours, tarvo::testing::keepers_of(::getpid()));
}

TEST(SpawnDetached, RunsTheBodyOnAThreadOfItsOwn) {
  std::promise<std::thread::id> ran;
  auto future = ran.get_future();
  ASSERT_TRUE(spawn_detached([&ran] { ran.set_value(std::this_thread::get_id()); }));
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace tarvo::background
