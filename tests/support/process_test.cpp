#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "testlib/growth.h"
#include "testlib/test_env.h"

namespace tarvo::process {
namespace {

namespace stdfs = std::filesystem;

class ProcessTest : public tarvo::testing::TempEnvTest {
 protected:
  RunOutput run(std::vector<std::string> argv, RunOptions options = {},
                RunDeadline deadline = deadline_in(std::chrono::seconds(60))) {
    options.spawn.argv = std::move(argv);
    auto r = run_bounded(options, deadline);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : RunOutput{};
  }
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

using tarvo::testing::gone_soon;
using tarvo::testing::process_gone;
using Clock = std::chrono::steady_clock;

// The most bytes one read takes from a pipe.
constexpr size_t kReadChunkForTests = 64 * 1024;

TEST_F(ProcessTest, ArgvIsPassedVerbatim) {
  const std::vector<std::string> args = {"a b", "$HOME", "*", "; echo no", "'\"", ""};
  std::vector<std::string> argv = {"printf", "%s\\n"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto out = run(argv);
  EXPECT_TRUE(out.status.success());
  EXPECT_EQ(split_lines(out.out), args);
}

TEST_F(ProcessTest, EnvironmentOverridesAndRemovals) {
  set_env("TARVO_KEEP", "kept");
  set_env("TARVO_DROP", "dropped");
  RunOptions options;
  options.spawn.env = {{"TARVO_NEW", "new"}, {"TARVO_DROP", std::nullopt}, {"TARVO_KEEP", "changed"}};
  const auto lines = split_lines(run({"env"}, options).out);
  auto has = [&](const std::string& entry) { return std::find(lines.begin(), lines.end(), entry) != lines.end(); };
  EXPECT_TRUE(has("TARVO_NEW=new"));
  EXPECT_TRUE(has("TARVO_KEEP=changed"));
  EXPECT_FALSE(has("TARVO_DROP=dropped"));
  EXPECT_TRUE(has("HOME=" + home().string()));

  RunOptions cleared;
  cleared.spawn.clear_env = true;
  cleared.spawn.env = {{"ONLY", "1"}};
  EXPECT_EQ(run({"/usr/bin/env"}, cleared).out, "ONLY=1\n");
}

TEST_F(ProcessTest, WorkingFolder) {
  RunOptions options;
  options.spawn.cwd = tmp();
  EXPECT_EQ(run({"pwd"}, options).out, tmp().string() + "\n");
  options.spawn.cwd = root() / "absent";
  options.spawn.argv = {"pwd"};
  auto r = run_bounded(options, deadline_in(std::chrono::seconds(60)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST_F(ProcessTest, SpawnFailuresUseOsWording) {
  const std::vector<std::string> missing[] = {{"tarvo-no-such-tool"}, {(root() / "absent").string()}};
  for (const auto& argv : missing) {
    RunOptions options;
    options.spawn.argv = argv;
    auto r = run_bounded(options, no_deadline("it never starts"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  }
  write_file(root() / "plain", "not a program");
  SpawnOptions options;
  options.argv = {(root() / "plain").string()};
  EXPECT_EQ(Child::spawn(options).error(), "Permission denied (os error 13)");
  EXPECT_EQ(os_error(2), "No such file or directory (os error 2)");
}

// exec reads each text up to its first NUL: a program, argument, variable or
// folder holding one would start something else than was asked for.
TEST_F(ProcessTest, TextsWithANulByteAreRefusedNotCut) {
  const std::string nul("\0/../evil", 9);
  struct Case {
    std::string what;
    SpawnOptions options;
  } cases[] = {
      {"program", {.argv = {"/bin/true" + nul}}},
      {"argument", {.argv = {"printf", "%s", "a" + nul}}},
      {"variable", {.argv = {"true"}, .env = {{"TARVO_X", "a" + nul}}}},
      {"folder", {.argv = {"true"}, .cwd = tmp() / nul}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Child::spawn(c.options).error(), "nul byte found in provided data") << c.what;
  }
}

TEST_F(ProcessTest, ExitCodesSignalsAndLineCallbacks) {
  EXPECT_EQ(run({"sh", "-c", "exit 3"}).status.code, 3);
  EXPECT_EQ(run({"sh", "-c", "kill -TERM $$"}).status.signal, SIGTERM);

  std::vector<std::string> out_lines, err_lines;
  RunOptions options;
  options.stdin_data = "x\r\ny\n\xFFz";
  options.on_stdout_line = [&](const std::string& l) { out_lines.push_back(l); };
  options.on_stderr_line = [&](const std::string& l) { err_lines.push_back(l); };
  const auto out = run({"sh", "-c", "cat; echo oops >&2"}, options);
  EXPECT_EQ(out.out, "x\r\ny\n\xFFz");
  EXPECT_EQ(out_lines, (std::vector<std::string>{"x", "y", "\uFFFDz"}));
  EXPECT_EQ(err_lines, std::vector<std::string>{"oops"});
  EXPECT_FALSE(out.timed_out);
}

// A caller that checks the bytes itself gets each line as it came: its line
// feed (and carriage return) kept, invalid UTF-8 untouched, a last line
// without a line feed as it is; standard output can go to its lines alone
// while standard error is still kept.
TEST_F(ProcessTest, RawLinesComeAsTheirBytes) {
  std::vector<std::string> lines;
  RunOptions options;
  options.stdin_data = "x\r\ny\n\n\xFFz";
  options.raw_lines = true;
  options.keep_stdout = false;
  options.on_stdout_line = [&](const std::string& l) { lines.push_back(l); };
  const auto out = run({"sh", "-c", "cat; echo oops >&2"}, options);
  EXPECT_EQ(lines, (std::vector<std::string>{"x\r\n", "y\n", "\n", "\xFFz"}));
  EXPECT_TRUE(out.out.empty());
  EXPECT_EQ(out.err, "oops\n");
  EXPECT_TRUE(out.status.success());
}

TEST_F(ProcessTest, DeadlineKillsTheWholeGroup) {
  RunOptions options;
  options.spawn.new_process_group = true;
  options.poll_interval = std::chrono::milliseconds(5);
  // The deadline grows until sh has printed the pid before it.
  std::vector<std::string> lines;
  tarvo::testing::with_growing_limit(std::chrono::seconds(1), [&](auto limit) {
    const auto out = run({"sh", "-c", "sleep 30 & echo $!; sleep 30"}, options, deadline_in(limit));
    EXPECT_TRUE(out.timed_out);
    EXPECT_EQ(out.status.signal, SIGKILL);
    lines = split_lines(out.out);
    return !lines.empty();
  });
  ASSERT_EQ(lines.size(), 1u);
  const pid_t background = std::stoi(lines[0]);
  EXPECT_TRUE(gone_soon(background)) << "the background sleep survived the group kill";
}

TEST_F(ProcessTest, TermThenKillAfterTheGrace) {
  struct Case {
    const char* script;
    int signal;  // what ended the child
  };
  // A shell that ignores SIGTERM passes that on to its sleep: both need the
  // SIGKILL that follows the grace.
  const Case cases[] = {
      {"sleep 30 & echo $!; wait", SIGTERM},
      {"trap '' TERM; sleep 30 & echo $!; wait; wait", SIGKILL},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.spawn.new_process_group = true;
    options.term_grace = std::chrono::milliseconds(300);
    options.poll_interval = std::chrono::milliseconds(5);
    // The deadline grows until sh has printed the pid, which shows its trap set.
    std::vector<std::string> lines;
    tarvo::testing::with_growing_limit(std::chrono::seconds(1), [&](auto limit) {
      const auto out = run({"sh", "-c", c.script}, options, deadline_in(limit));
      EXPECT_TRUE(out.timed_out) << c.script;
      lines = split_lines(out.out);
      if (lines.empty()) return false;
      EXPECT_EQ(out.status.signal, c.signal) << c.script;
      return true;
    });
    ASSERT_EQ(lines.size(), 1u) << c.script;
    EXPECT_TRUE(gone_soon(std::stoi(lines[0]))) << c.script;
  }
}

// A cancel asked while the run waits ends it as a deadline would (SIGTERM,
// SIGKILL after the grace), reported as cancelled; a run that keeps no
// output still hands every line over; and a child spawned by the caller
// goes through the same loop.
TEST_F(ProcessTest, CancelledLinesOnlyAndSpawnedElsewhere) {
  const char* scripts[] = {"echo one; echo two; sleep 30", "trap '' TERM; echo one; echo two; sleep 30 & wait; wait"};
  const int signals[] = {SIGTERM, SIGKILL};
  for (size_t i = 0; i < 2; ++i) {
    std::vector<std::string> lines;
    RunOptions options;
    options.spawn.argv = {"sh", "-c", scripts[i]};
    options.spawn.new_process_group = true;
    options.keep_output = false;
    options.term_grace = std::chrono::milliseconds(200);
    options.poll_interval = std::chrono::milliseconds(5);
    options.on_stdout_line = [&](const std::string& line) { lines.push_back(line); };
    options.cancelled = [&] { return lines.size() == 2; };
    auto child = Child::spawn(options.spawn);
    ASSERT_TRUE(child) << child.error();
    const auto out = run_spawned(std::move(*child), options, no_deadline("ends when cancelled"));
    EXPECT_TRUE(out.cancelled) << scripts[i];
    EXPECT_FALSE(out.timed_out) << scripts[i];
    EXPECT_EQ(out.status.signal, signals[i]) << scripts[i];
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"})) << scripts[i];
    EXPECT_EQ(out.out, "") << scripts[i];
  }
}

TEST_F(ProcessTest, InputForAChildThatNeverReads) {
  // Far more than a pipe holds: a blocking write would never return.
  RunOptions options;
  options.stdin_data = std::string(4 << 20, 'x');
  for (const char* script : {"sleep 0.1; echo done", "exec 0<&-; echo done", "head -c 3 | tr x y; echo done"}) {
    const auto out = run({"sh", "-c", script}, options);
    EXPECT_FALSE(out.timed_out) << script;
    EXPECT_TRUE(out.status.success()) << script;
    EXPECT_TRUE(out.out.ends_with("done\n")) << script;
    EXPECT_EQ(out.write_error, "Broken pipe (os error 32)") << script;  // never taken whole
  }
  options.stdin_data = "all of it";
  EXPECT_EQ(run({"cat"}, options).write_error, std::nullopt);
}

TEST_F(ProcessTest, KillingAtTheCapEndsTheRunAndItsGroup) {
  RunOptions options;
  options.spawn.new_process_group = true;
  options.stderr_cap = 1000;
  options.past_cap = PastCap::kill;
  // The writer's background sibling would hold the run past its end.
  const auto out = run({"sh", "-c", "sleep 30 & echo $!; while :; do echo 123456789 >&2; done"}, options);
  EXPECT_TRUE(out.killed_at_cap);
  EXPECT_FALSE(out.timed_out);
  EXPECT_EQ(out.status.signal, SIGKILL);
  EXPECT_TRUE(out.err_truncated);
  EXPECT_EQ(out.err.size(), 1000u);
  const auto lines = split_lines(out.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(gone_soon(std::stoi(lines[0])));
}

// What the child started in a session of its own (as the Builder's host
// starts its workers) is out of reach of its group's kill and, its parent
// gone, of any deadline: a run cut at a cancel or at a cap ends it too, with
// or without a grace, unless the spawn said that what it detaches is kept.
TEST_F(ProcessTest, ACutRunEndsWhatTheChildTookOutOfItsGroup) {
  struct Case {
    const char* label;
    bool at_cap;
    bool grace;
    bool kept;
  };
  for (const Case c : {Case{"cancel", false, false, false}, Case{"cancel with grace", false, true, false},
                       Case{"cap", true, false, false}, Case{"kept", false, false, true}}) {
    const stdfs::path folder = root() / "cut" / c.label;
    stdfs::create_directories(folder);
    RunOptions options;
    options.spawn.cwd = folder;
    options.spawn.new_process_group = true;
    options.spawn.keeps_what_it_detaches = c.kept;
    options.poll_interval = std::chrono::milliseconds(5);
    if (c.grace) options.term_grace = std::chrono::milliseconds(50);
    // The file's name is taken once the process is in its own session.
    const std::string away = "setsid sh -c 'echo $$ > away.part; mv away.part away; exec sleep 600' "
                             "</dev/null >/dev/null 2>&1 & while [ ! -e away ]; do sleep 0.01; done; ";
    if (c.at_cap) {
      options.stderr_cap = 1000;
      options.past_cap = PastCap::kill;
    } else {
      options.cancelled = [&folder] { return stdfs::exists(folder / "away"); };
    }
    const auto out = run({"sh", "-c", away + (c.at_cap ? "while :; do echo 123456789 >&2; done" : "exec sleep 600")},
                         options);
    EXPECT_TRUE(c.at_cap ? out.killed_at_cap : out.cancelled) << c.label;
    const pid_t stray = std::stoi(read_file(folder / "away"));
    ASSERT_GT(stray, 1) << c.label;
    if (c.kept) {
      EXPECT_FALSE(process_gone(stray)) << c.label;
      ::kill(stray, SIGKILL);
    } else {
      EXPECT_TRUE(gone_soon(stray, std::chrono::seconds(2))) << c.label;
      if (!process_gone(stray)) ::kill(stray, SIGKILL);
    }
  }
}

TEST_F(ProcessTest, EndingTheGroupAfterANormalExit) {
  for (const bool end_group : {false, true}) {
    RunOptions options;
    options.spawn.new_process_group = true;
    options.end_group = end_group;
    options.reader_grace = std::chrono::milliseconds(50);
    const auto out = run({"sh", "-c", "sleep 30 >/dev/null 2>&1 & echo $!"}, options);
    EXPECT_TRUE(out.status.success());
    const pid_t background = std::stoi(split_lines(out.out).at(0));
    if (end_group) {
      EXPECT_TRUE(gone_soon(background));
    } else {
      EXPECT_FALSE(process_gone(background));
      ::kill(background, SIGKILL);
    }
  }
}

TEST_F(ProcessTest, OutputCapsPerStream) {
  struct Case {
    std::optional<size_t> out_cap, err_cap;
    size_t out_size, err_size;
    bool out_truncated, err_truncated;
  };
  // 300000 bytes on stdout, then 70000 on stderr: both beyond a pipe's room.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 300000, 70000, false, false},
      {300000, 70000, 300000, 70000, false, false},
      {299999, 69999, 299999, 69999, true, true},
      {100, std::nullopt, 100, 70000, true, false},
      {0, 0, 0, 0, true, true},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.stdout_cap = c.out_cap;
    options.stderr_cap = c.err_cap;
    const auto out = run({"sh", "-c", "head -c 300000 /dev/zero; head -c 70000 /dev/zero >&2"}, options);
    EXPECT_TRUE(out.status.success());  // read on and dropped: the child ran to its end
    EXPECT_EQ(out.out.size(), c.out_size);
    EXPECT_EQ(out.err.size(), c.err_size);
    EXPECT_EQ(out.out_truncated, c.out_truncated) << out.out.size();
    EXPECT_EQ(out.err_truncated, c.err_truncated) << out.err.size();
  }
}

TEST_F(ProcessTest, KeepingTheLastBytesPastTheCap) {
  // seq's lines cut anywhere: the kept bytes must be the whole output's end,
  // across read chunks, and only a stream past its cap counts as truncated.
  const std::string script = "seq 1 60000; seq 7 9 >&2";
  const auto whole = run({"sh", "-c", script}, RunOptions{});
  ASSERT_GT(whole.out.size(), 300000u);
  for (const size_t cap : {whole.out.size(), whole.out.size() - 1, size_t{65537}, size_t{100}, size_t{3}, size_t{0}}) {
    RunOptions options;
    options.stdout_cap = cap;
    options.stderr_cap = cap;
    options.past_cap = PastCap::keep_last;
    options.read_chunk = 4096;
    const auto out = run({"sh", "-c", script}, options);
    EXPECT_TRUE(out.status.success());
    EXPECT_EQ(out.out, whole.out.substr(whole.out.size() - cap)) << cap;
    EXPECT_EQ(out.out_truncated, cap < whole.out.size()) << cap;
    EXPECT_EQ(out.err, whole.err.substr(whole.err.size() - std::min(cap, whole.err.size()))) << cap;
    EXPECT_EQ(out.err_truncated, cap < whole.err.size()) << cap;
  }
}

TEST_F(ProcessTest, StoppingAtTheCapEndsAnEndlessWriter) {
  RunOptions options;
  options.stdout_cap = 1000;
  options.past_cap = PastCap::stop;
  std::vector<std::string> lines;
  options.on_stdout_line = [&](const std::string& l) { lines.push_back(l); };
  const auto out = run({"sh", "-c", "while :; do echo 123456789; done"}, options);
  EXPECT_FALSE(out.timed_out);
  EXPECT_EQ(out.status.signal, SIGPIPE);
  EXPECT_TRUE(out.out_truncated);
  EXPECT_EQ(out.out.size(), 1000u);
  EXPECT_EQ(lines.size(), 100u);  // only the kept bytes reach the callback
}

// A child that never ends its line cannot grow that line in our memory: past
// the longest line the run is ended with its group, and the cut line is
// never handed over as if whole, whether the child goes on writing or ends.
TEST_F(ProcessTest, ALineLongerThanTheLongestEndsTheRunAndItsGroup) {
  constexpr size_t kLongest = 256 * 1024;
  struct Case {
    std::string script;
    bool keep_output;
    bool killed;  // else it may end by itself before the kill
  };
  const Case cases[] = {
      {"sleep 30 & echo $!; yes | tr -d '\\n'", false, true},
      {"sleep 30 & echo $!; yes | tr -d '\\n' >&2", true, true},
      {"echo $$; head -c " + std::to_string(kLongest + 1) + " /dev/zero", true, false},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.spawn.new_process_group = true;
    options.end_group = true;
    options.keep_output = c.keep_output;
    options.longest_line = kLongest;
    std::vector<std::string> lines, err_lines;
    options.on_stdout_line = [&](const std::string& l) { lines.push_back(l); };
    options.on_stderr_line = [&](const std::string& l) { err_lines.push_back(l); };
    const auto out = run({"sh", "-c", c.script}, options);
    EXPECT_TRUE(out.line_too_long) << c.script;
    EXPECT_FALSE(out.timed_out) << c.script;
    if (c.killed) {
      EXPECT_EQ(out.status.signal, SIGKILL) << c.script;
    }
    // Only the pid's line came whole.
    ASSERT_EQ(lines.size(), 1u) << c.script;
    EXPECT_TRUE(err_lines.empty()) << c.script;
    EXPECT_LE(out.out.size() + out.err.size(), kLongest + kReadChunkForTests + 64) << c.script;
    EXPECT_TRUE(gone_soon(std::stoi(lines[0]))) << c.script;
  }
  // A line of exactly the longest length is handed over whole.
  RunOptions options;
  options.longest_line = kLongest;
  std::vector<std::string> lines;
  options.on_stdout_line = [&](const std::string& l) { lines.push_back(l); };
  const auto out = run({"sh", "-c", "head -c " + std::to_string(kLongest) + " /dev/zero | tr '\\0' a; echo"}, options);
  EXPECT_FALSE(out.line_too_long);
  EXPECT_TRUE(out.status.success());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(kLongest, 'a'));
}

TEST_F(ProcessTest, ALongLineWithoutAnEndIsSoughtOnceForItsEnd) {
  // The line arrives in many small reads; each must not search it again
  // from its start, which cost the square of its length.
  const auto cost = [&](size_t bytes) {
    RunOptions options;
    options.read_chunk = 4096;
    options.keep_output = false;
    size_t seen = 0;
    options.on_stdout_line = [&](const std::string& l) { seen += l.size() + 1; };
    const std::string script = "head -c " + std::to_string(bytes) + " /dev/zero | tr '\\0' a; echo";
    const double start = tarvo::testing::cpu_seconds();
    run({"sh", "-c", script}, options);
    const double spent = tarvo::testing::cpu_seconds() - start;
    EXPECT_EQ(seen, bytes + 1);
    return spent;
  };
  constexpr size_t kSmall = 1 << 20;
  constexpr size_t kGrowth = 16;
  tarvo::testing::expect_proportional_growth(cost, kSmall, kGrowth);
}

TEST_F(ProcessTest, ABackgroundChildHoldingThePipesDoesNotHoldTheAnswer) {
  struct Case {
    const char* script;
    bool own_group;
    bool timed_out;
  };
  // The helper outlives the run: left behind by a child that exits, or in a
  // session of its own, out of reach of the group kill at the deadline and
  // kept on purpose (as the code map's server is).
  const Case cases[] = {
      {"sleep 30 & echo $!; echo bye >&2", false, false},
      {"setsid sleep 30 & echo $!; sleep 30", true, true},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.spawn.new_process_group = c.own_group;
    options.spawn.keeps_what_it_detaches = c.own_group;
    // Where the deadline ends the run, it grows until sh has printed the pid.
    RunOutput out;
    std::vector<std::string> lines;
    std::chrono::milliseconds limit{};
    Clock::duration took{};
    tarvo::testing::with_growing_limit(std::chrono::seconds(1), [&](auto growing) {
      limit = c.timed_out ? growing : std::chrono::seconds(20);
      const auto started = Clock::now();
      out = run({"sh", "-c", c.script}, options, deadline_in(limit));
      took = Clock::now() - started;
      lines = split_lines(out.out);
      return !lines.empty() || !c.timed_out;
    });
    ASSERT_EQ(lines.size(), 1u) << c.script;
    const pid_t helper = std::stoi(lines[0]);
    EXPECT_FALSE(process_gone(helper)) << c.script;  // still running, pipes held
    ::kill(helper, SIGKILL);
    // Not held until the helper's end: within the deadline's reach, or 5 s.
    EXPECT_LT(took, (c.timed_out ? limit : std::chrono::seconds(1)) + std::chrono::seconds(4)) << c.script;
    EXPECT_TRUE(out.abandoned) << c.script;
    EXPECT_EQ(out.timed_out, c.timed_out) << c.script;
    if (!c.timed_out) {
      EXPECT_TRUE(out.status.success());
      EXPECT_EQ(out.err, "bye\n");
    }
  }
}

TEST_F(ProcessTest, EverythingWrittenBeforeTheExitIsKept) {
  const auto out = run({"sh", "-c", "head -c 3000000 /dev/zero; echo end >&2"});
  EXPECT_EQ(out.out.size(), 3000000u);
  EXPECT_EQ(out.err, "end\n");
  EXPECT_FALSE(out.abandoned);
}

TEST_F(ProcessTest, ChildIsReapedOnDestruction) {
  SpawnOptions options;
  options.argv = {"sleep", "30"};
  options.stdout_mode = Stdio::null;
  options.stderr_mode = Stdio::null;
  pid_t pid;
  {
    auto child = Child::spawn(options);
    ASSERT_TRUE(child);
    pid = child->pid();
    EXPECT_FALSE(child->try_wait());
  }
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProcessTest, WritingToADeadChildIsAnError) {
  ignore_sigpipe();
  SpawnOptions options;
  options.argv = {"true"};
  options.stdin_mode = Stdio::pipe;
  auto child = Child::spawn(options);
  ASSERT_TRUE(child);
  Fd in = child->take_stdin();
  EXPECT_TRUE(child->wait().success());
  EXPECT_EQ(::write(in.get(), "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  // Children still start with default signal handling.
  const std::string ignored = run({"grep", "SigIgn", "/proc/self/status"}).out;
  ASSERT_EQ(ignored.rfind("SigIgn:\t", 0), 0u) << ignored;
  EXPECT_EQ(std::stoull(ignored.substr(8), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u);
}

TEST_F(ProcessTest, ConcurrentSpawnsDoNotSharePipes) {
  // Each cat ends only when its own stdin closes: a pipe end leaked into a
  // sibling child would keep it waiting until the deadline.
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        RunOptions options;
        options.spawn.argv = {"cat"};
        options.stdin_data = "run " + std::to_string(t) + "/" + std::to_string(i);
        auto r = run_bounded(options, deadline_in(std::chrono::seconds(10)));
        if (r && !r->timed_out && r->out == *options.stdin_data) ok.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 40);
}

TEST_F(ProcessTest, ADescriptorLeftOpenByWhoeverStartedUsReachesNoChild) {
  write_file(root() / "stray-descriptor", "");
  write_file(root() / "kept-descriptor", "");
  // Opened with the plain call on purpose, without close-on-exec, as a
  // desktop session or a terminal may leave one open when it starts us.
  const Fd stray(::open((root() / "stray-descriptor").c_str(), O_RDONLY));
  ASSERT_TRUE(stray) << os_error(errno);
  const Fd kept(::open((root() / "kept-descriptor").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(kept) << os_error(errno);
  struct Case {
    const char* name;
    std::function<void(SpawnOptions&)> set;
    bool keeps = false;  // the child is handed `kept` on purpose
  };
  const Case cases[] = {
      {"pipes", [](SpawnOptions&) {}},
      {"own group", [](SpawnOptions& o) { o.new_process_group = true; }},
      {"null device", [](SpawnOptions& o) { o.stdin_mode = o.stdout_mode = o.stderr_mode = Stdio::null; }},
      {"our own streams", [](SpawnOptions& o) { o.stdin_mode = o.stdout_mode = o.stderr_mode = Stdio::inherit; }},
      {"data limit", [](SpawnOptions& o) { o.data_limit = uint64_t{1} << 30; }},
      {"outlives us", [](SpawnOptions& o) { o.outlives_application = true; }},
      {"a lock it holds", [&](SpawnOptions& o) { o.inherited_fds = {kept.get()}; }, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::filesystem::path listing = root() / ("listing-" + std::to_string(i));
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", "exec ls -l /proc/self/fd >\"$0\"", listing.string()};
    c.set(options);
    auto child = Child::spawn(options);
    ASSERT_TRUE(child) << c.name << ": " << child.error();
    EXPECT_TRUE(child->wait().success()) << c.name;
    const std::string text = read_file(listing);
    EXPECT_NE(text.find(" 1 -> " + listing.string()), std::string::npos) << c.name << ":\n" << text;
    EXPECT_EQ(text.find("stray-descriptor"), std::string::npos) << c.name << ":\n" << text;
    const std::string held = " " + std::to_string(kept.get()) + " -> " + (root() / "kept-descriptor").string();
    EXPECT_EQ(text.find(held) != std::string::npos, c.keeps) << c.name << ":\n" << text;
  }
}

TEST_F(ProcessTest, FindOnPath) {
  write_script(root() / "bin" / "tool", "#!/bin/sh\n");
  write_file(root() / "plain" / "tool", "");
  const std::string search = (root() / "plain").string() + ":" + (root() / "bin").string();
  EXPECT_EQ(find_on_path("tool", search), root() / "bin" / "tool");
  EXPECT_FALSE(find_on_path("tool", (root() / "plain").string()));
  EXPECT_FALSE(find_on_path("tarvo-no-such-tool"));
  EXPECT_TRUE(find_on_path("sh"));
}

// A search path entry that is relative (empty, ".", "bin") is looked in from
// our own folder: the program found there is the one that runs, never a
// namesake in the child's working folder (a project's own program), and
// the search answers it whole for a caller that starts it elsewhere.
TEST_F(ProcessTest, AProgramFoundThroughARelativeEntryIsTheOneThatRuns) {
  const auto ours = root() / "ours";
  const auto project = root() / "project";
  for (const auto& [folder, name] : {std::pair{ours, "ours"}, std::pair{project, "project"}}) {
    write_script(folder / "tool", std::string("#!/bin/sh\necho ") + name + "\n");
    write_script(folder / "bin" / "tool", std::string("#!/bin/sh\necho ") + name + " bin\n");
  }
  const auto before = stdfs::current_path();
  stdfs::current_path(ours);
  const std::pair<const char*, const char*> cases[] = {{"", "ours\n"}, {".", "ours\n"}, {"bin", "ours bin\n"}};
  for (const auto& [path, expected] : cases) {
    RunOptions options;
    options.spawn.cwd = project;
    options.spawn.env = {{"PATH", path}};
    const auto out = run({"tool"}, options);
    EXPECT_EQ(out.out, expected) << "PATH=" << path << " " << out.err << exit_code_text(out.status.code);
  }
  EXPECT_EQ(find_on_path("tool", "bin"), ours / "bin" / "tool");
  stdfs::current_path(before);
}

TEST_F(ProcessTest, TheAnchoredSearchPathTable) {
  const auto ours = root() / "ours";
  stdfs::create_directories(ours);
  const std::string o = ours.string();
  const struct {
    const char* path;
    std::optional<std::string> anchored;
  } cases[] = {
      {"/usr/bin:/bin", "/usr/bin:/bin"},
      {"bin:/usr/bin", o + "/bin:/usr/bin"},
      {"/usr/bin::/bin:", "/usr/bin:" + o + "/.:/bin:" + o + "/."},
      {"", o + "/."},
      {"./x/../y", o + "/./x/../y"},
  };
  const auto before = stdfs::current_path();
  stdfs::current_path(ours);
  for (const auto& c : cases) {
    set_path(c.path);
    EXPECT_EQ(anchored_search_path(), c.anchored) << c.path;
  }
  stdfs::current_path(before);
}

}  // namespace
}  // namespace tarvo::process
