#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "support/fd.h"
#include "support/hash.h"
#include "support/process.h"
#include "terminal/commands.h"
#include "terminal/pty.h"
#include "terminal/registry.h"
#include "testlib/test_env.h"

namespace tarvo::terminal {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

// A pid that is neither running nor a zombie waiting for us.
bool reaped(pid_t pid) { return !stdfs::exists("/proc/" + std::to_string(pid)); }

class TerminalTest : public testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    set_env("SHELL", "/bin/sh");
    context = testing::test_context(&recorder);
    context->states.manage(std::make_shared<TerminalRegistry>());
  }
  void TearDown() override {
    // Every terminal still open is closed and its exit event awaited, so no
    // shell outlives the test's folder.
    for (const auto& id : opened) {
      call("terminal_close", {{"id", id}});
      wait_exit(id);
    }
    TempEnvTest::TearDown();
  }

  Result<Json> call(std::string_view name, Json request) {
    return registry.invoke(name, Json{{"request", std::move(request)}}, AppHandle(context));
  }
  // Opens a terminal in the project folder (plus `extra` fields).
  std::string open(Json extra = Json::object()) {
    extra["cwd"] = project_dir().string();
    auto r = call("terminal_open", extra);
    EXPECT_TRUE(r) << r.error();
    if (!r) return "";
    opened.push_back((*r)["id"].get<std::string>());
    return opened.back();
  }
  Status write(const std::string& id, const std::string& data) {
    TRYV(call("terminal_write", {{"id", id}, {"data", data}}));
    return {};
  }
  std::vector<Json> events_of(const std::string& id) const {
    std::vector<Json> out;
    for (const auto& e : recorder.named("tarvo://terminal")) {
      if (e.payload["id"] == id) out.push_back(e.payload);
    }
    return out;
  }
  std::string output_of(const std::string& id) const {
    std::string out;
    for (const auto& e : events_of(id)) {
      if (e.contains("data")) out += e["data"].get<std::string>();
    }
    return out;
  }
  bool wait_output(const std::string& id, const std::string& needle) const {
    return testing::eventually([&] { return output_of(id).find(needle) != std::string::npos; });
  }
  std::optional<int64_t> wait_exit(const std::string& id) const {
    std::optional<int64_t> code;
    testing::eventually([&] {
      for (const auto& e : events_of(id)) {
        if (e.contains("exitCode")) code = e["exitCode"].get<int64_t>();
      }
      return code.has_value();
    });
    return code;
  }
  // The shell's pid, printed through the terminal after `prefix` (the quotes
  // in the typed line keep its echo from matching).
  pid_t shell_pid(const std::string& id, const std::string& prefix = "") {
    EXPECT_TRUE(write(id, prefix + "echo pid''=$$\n"));
    EXPECT_TRUE(wait_output(id, "pid="));
    std::smatch m;
    const std::string out = output_of(id);
    EXPECT_TRUE(std::regex_search(out, m, std::regex("pid=([0-9]+)")));
    return m.empty() ? -1 : std::stoi(m[1]);
  }
  void forget(const std::string& id) { std::erase(opened, id); }

  testing::EventRecorder recorder;
  std::shared_ptr<AppContext> context;
  Registry registry = testing::registry_of(commands());
  std::vector<std::string> opened;
};

TEST_F(TerminalTest, OpenAnswersIdModeShellAndTheAppliedSize) {
  struct Case {
    Json request;
    uint16_t cols, rows;
  };
  const Case cases[] = {
      {Json::object(), 100, 30},
      {{{"cols", 0}, {"rows", 0}}, 100, 30},
      {{{"cols", 800}, {"rows", 250}}, 500, 200},
      {{{"cols", 500}, {"rows", 200}}, 500, 200},
      {{{"cols", 80}, {"rows", 24}, {"id", "ignored"}}, 80, 24},
      {{{"cols", nullptr}, {"rows", 1}}, 100, 1},
  };
  for (const auto& c : cases) {
    Json request = c.request;
    request["cwd"] = project_dir().string();
    auto r = call("terminal_open", request);
    ASSERT_TRUE(r) << r.error();
    const std::string id = (*r)["id"];
    opened.push_back(id);
    EXPECT_EQ(hash::parse_uuid(id), id);
    EXPECT_EQ(json::dump_compact(*r), R"({"id":")" + id + R"(","mode":"pty","shell":"/bin/sh","cols":)" +
                                          std::to_string(c.cols) + R"(,"rows":)" + std::to_string(c.rows) + "}")
        << request;
    ASSERT_TRUE(write(id, "stty size\n"));
    EXPECT_TRUE(wait_output(id, std::to_string(c.rows) + " " + std::to_string(c.cols) + "\r\n")) << output_of(id);
  }
}

TEST_F(TerminalTest, SizesOutsideSixteenBitsAndWrongTypesAreRefusedByDecoding) {
  for (const Json& request : {Json{{"cols", 65536}}, Json{{"rows", -1}}, Json{{"data", 5}}, Json{{"id", true}}}) {
    auto r = call("terminal_open", request);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("invalid args `request` for command `terminal_open`")) << r.error();
  }
  EXPECT_EQ(context->states.get<TerminalRegistry>()->open_count(), 0u);
}

TEST_F(TerminalTest, OpenNeedsAnExistingFolder) {
  write_file(root() / "file.txt", "x");
  for (const std::string& cwd : {std::string(), (root() / "file.txt").string(), (root() / "missing").string()}) {
    EXPECT_EQ(call("terminal_open", {{"cwd", cwd}}).error(), "A pasta do terminal não existe.") << cwd;
  }
  EXPECT_EQ(call("terminal_open", Json::object()).error(), "A pasta do terminal não existe.");
}

TEST_F(TerminalTest, TheShellStartsInTheFolderWithTermAndColorterm) {
  set_env("TERM", "dumb");
  const auto id = open();
  ASSERT_TRUE(write(id, "echo \"[$PWD|$TERM|$COLORTERM|$(tty)]\"\n"));
  EXPECT_TRUE(wait_output(id, "[" + project_dir().string() + "|xterm-256color|truecolor|/dev/pts/")) << output_of(id);
}

TEST_F(TerminalTest, TheShellGetsNoDescriptorLeftOpenByWhoeverStartedUs) {
  write_file(root() / "stray-descriptor", "");
  // Opened with the plain call on purpose, without close-on-exec, as a
  // desktop session or a terminal may leave one open when it starts us.
  const Fd stray(::open((root() / "stray-descriptor").c_str(), O_RDONLY));
  ASSERT_TRUE(stray);
  const auto id = open();
  ASSERT_TRUE(write(id, "ls -l /proc/$$/fd; echo listed-$((6*7))\n"));
  ASSERT_TRUE(wait_output(id, "listed-42")) << output_of(id);
  EXPECT_NE(output_of(id).find(" 0 -> /dev/pts/"), std::string::npos) << output_of(id);
  EXPECT_EQ(output_of(id).find("stray-descriptor"), std::string::npos) << output_of(id);
}

TEST_F(TerminalTest, ANinthTerminalIsRefusedUntilOneHasEnded) {
  for (int i = 0; i < 8; ++i) open();
  EXPECT_EQ(call("terminal_open", {{"cwd", project_dir().string()}}).error(),
            "No máximo 8 terminais abertos ao mesmo tempo.");
  const std::string first = opened.front();
  ASSERT_TRUE(write(first, "exit\n"));
  EXPECT_EQ(wait_exit(first), 0);
  forget(first);
  EXPECT_TRUE(testing::eventually([&] { return context->states.get<TerminalRegistry>()->open_count() == 7; }));
  open();
}

TEST_F(TerminalTest, EchoRoundTrip) {
  const auto id = open();
  ASSERT_TRUE(write(id, "echo round-$((40+2))-trip\n"));
  EXPECT_TRUE(wait_output(id, "round-42-trip\r\n")) << output_of(id);
}

TEST_F(TerminalTest, InputOfAtMost65536Bytes) {
  const auto id = open();
  // The shell reads the whole line and discards it as a comment.
  EXPECT_TRUE(write(id, "#" + std::string(65534, 'a') + "\n"));
  for (const std::string& target : {id, std::string("never-opened")}) {
    EXPECT_EQ(write(target, std::string(65537, 'a')).error(), "Entrada de terminal inválida.");
  }
  EXPECT_TRUE(write(id, ""));
}

// A flood of output, acknowledged (or not) by the test as the page would.
class FloodTest : public TerminalTest {
 protected:
  static constexpr size_t kFlood = 4'000'000;
  std::string flood() {
    const auto id = open();
    EXPECT_TRUE(write(id, ""));  // the page takes part
    EXPECT_TRUE(write(id, "yes 0123456789abcdef | head -c " + std::to_string(kFlood) + "; echo fi''m\n"));
    EXPECT_TRUE(testing::eventually([&] { return output_of(id).size() > OutputFlow::kHighWater; }));
    return id;
  }
  bool ended(const std::string& id) const { return output_of(id).find("fim\r\n") != std::string::npos; }
};

TEST_F(FloodTest, OutputWaitsForThePagesAcknowledgements) {
  const auto id = flood();
  // Held past the high water mark: had it not been, the whole flood could
  // have come meanwhile.
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(output_of(id).size(), kFlood / 2);
  EXPECT_FALSE(ended(id));
  size_t acknowledged = 0;
  EXPECT_TRUE(testing::eventually([&] {
    for (const size_t sent = events_of(id).size(); acknowledged < sent; ++acknowledged) EXPECT_TRUE(write(id, ""));
    return ended(id);
  }));
}

TEST_F(FloodTest, APageThatFallsSilentIsNoLongerWaitedFor) {
  const auto id = flood();
  EXPECT_TRUE(testing::eventually([&] { return ended(id); }));
}

TEST_F(TerminalTest, ACharacterSplitAcrossReadsArrivesWhole) {
  const auto id = open();
  // The character's second byte is written only once the first has been read
  // and its "x" sent, so the two halves always come in separate reads.
  ASSERT_TRUE(write(id, "printf 'x\\303'; until [ -e go ]; do sleep 0.01; done; printf '\\251y\\n'\n"));
  ASSERT_TRUE(testing::eventually([&] {
    const std::string out = output_of(id);
    return out.find("\\n'\r\n") != std::string::npos && out.ends_with("x");  // the typed line's echo, then "x"
  })) << output_of(id);
  write_file(project_dir() / "go", "");
  ASSERT_TRUE(wait_output(id, "x\xc3\xa9y\r\n")) << output_of(id);
  const auto events = events_of(id);
  bool split_seen = false;
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    const std::string a = events[i].value("data", "");
    const std::string b = events[i + 1].value("data", "");
    if (a.ends_with("x") && b.starts_with("\xc3\xa9y")) split_seen = true;
  }
  EXPECT_TRUE(split_seen) << output_of(id);
  EXPECT_EQ(output_of(id).find("\xef\xbf\xbd"), std::string::npos);
}

TEST_F(TerminalTest, InvalidOutputBecomesTheReplacementCharacter) {
  const auto id = open();
  ASSERT_TRUE(write(id, "printf 'a\\377b\\n'\n"));
  EXPECT_TRUE(wait_output(id,
                          "a\xef\xbf\xbd"
                          "b\r\n"))
      << output_of(id);
}

TEST_F(TerminalTest, ExitEventCarriesTheShellsCode) {
  const auto id = open();
  const pid_t pid = shell_pid(id);
  ASSERT_TRUE(write(id, "exit 3\n"));
  EXPECT_EQ(wait_exit(id), 3);
  forget(id);
  EXPECT_TRUE(reaped(pid));
  EXPECT_EQ(write(id, "ls\n").error(), "Este terminal já foi encerrado.");
}

TEST_F(TerminalTest, AShellEndedByASignalReportsOne) {
  const auto id = open();
  ASSERT_TRUE(write(id, "kill -KILL $$\n"));
  EXPECT_EQ(wait_exit(id), 1);
  forget(id);
}

TEST_F(TerminalTest, CloseEndsTheShellAndTheExitEventCarriesMinusOne) {
  const auto id = open();
  const pid_t pid = shell_pid(id);
  EXPECT_EQ(*call("terminal_close", {{"id", id}}), nullptr);
  forget(id);
  EXPECT_EQ(wait_exit(id), -1);
  EXPECT_TRUE(testing::eventually([&] { return reaped(pid); }));
  const auto events = events_of(id);
  EXPECT_TRUE(events.back().contains("exitCode"));
  EXPECT_EQ(events.back().size(), 2u);
  EXPECT_EQ(write(id, "ls\n").error(), "Este terminal já foi encerrado.");
  EXPECT_EQ(*call("terminal_resize", {{"id", id}, {"cols", 90}}), nullptr);
  EXPECT_EQ(*call("terminal_close", {{"id", id}}), nullptr);
  EXPECT_EQ(*call("terminal_close", {{"id", "never-opened"}}), nullptr);
  EXPECT_EQ(*call("terminal_close", Json::object()), nullptr);
}

TEST_F(TerminalTest, AShellThatIgnoresTheHangUpIsKilledAndReaped) {
  const auto id = open();
  const pid_t pid = shell_pid(id, "trap '' HUP; ");
  EXPECT_EQ(*call("terminal_close", {{"id", id}}), nullptr);
  forget(id);
  EXPECT_EQ(wait_exit(id), -1);
  EXPECT_TRUE(testing::eventually([&] { return reaped(pid); }));
}

// Closing kills every job of the session but a nohup one, with the grace on
// a thread of its own or, when the system refuses one, at once.
TEST_F(TerminalTest, CloseKillsTheJobsOfTheSessionButANohupOne) {
  const struct {
    bool refused;
    std::string answer;
  } cases[] = {{false, "null"}, {true, "O terminal foi encerrado à força: Resource temporarily unavailable (os error 11)"}};
  for (const auto& c : cases) {
    set_env("TARVO_TEST_TERMINAL_NO_THREAD", c.refused ? "1" : "");
    const auto id = open();
    const pid_t shell = shell_pid(id);
    // The shell puts off its end; a job goes on in the background, another is
    // meant to outlive the terminal.
    ASSERT_TRUE(write(id, "trap 'sleep 1; exit' HUP; yes > /dev/null & echo job''=$!; "
                          "nohup sleep 600 > /dev/null 2>&1 & echo kept''=$!\n"));
    ASSERT_TRUE(wait_output(id, "kept="));
    std::smatch job, kept;
    const std::string out = output_of(id);
    ASSERT_TRUE(std::regex_search(out, job, std::regex("job=([0-9]+)")));
    ASSERT_TRUE(std::regex_search(out, kept, std::regex("kept=([0-9]+)")));
    const pid_t job_pid = std::stoi(job[1]), kept_pid = std::stoi(kept[1]);
    // nohup ignores SIGHUP before it runs sleep: only then is the job one to spare.
    const auto kept_name = "/proc/" + std::to_string(kept_pid) + "/comm";
    ASSERT_TRUE(testing::eventually([&] { return read_file(kept_name) == "sleep\n"; }));

    auto closed = call("terminal_close", {{"id", id}});
    EXPECT_EQ(closed ? json::dump_compact(*closed) : closed.error(), c.answer);
    forget(id);
    EXPECT_EQ(wait_exit(id), -1) << c.refused;
    EXPECT_TRUE(testing::eventually([&] { return reaped(shell); })) << c.refused;
    EXPECT_TRUE(testing::gone_soon(job_pid)) << c.refused;
    EXPECT_FALSE(testing::process_gone(kept_pid)) << c.refused;
    ::kill(job_pid, SIGKILL);
    ::kill(kept_pid, SIGKILL);
  }
}

// A shell that ends by itself takes its jobs along as a closed terminal
// does, those that hold no end of the terminal too (the terminal then ends
// with the shell): nothing of the session is left but a nohup job.
TEST_F(TerminalTest, AShellThatEndsByItselfTakesItsJobsButANohupOne) {
  for (const std::string shell : {"/bin/sh", "/bin/bash"}) {
    set_env("SHELL", shell);
    const auto id = open();
    const pid_t leader = shell_pid(id);
    ASSERT_TRUE(write(id, "sleep 600 </dev/null >/dev/null 2>&1 & echo job''=$!; "
                          "nohup sleep 600 </dev/null >/dev/null 2>&1 & echo kept''=$!\n"));
    ASSERT_TRUE(wait_output(id, "kept=")) << shell;
    std::smatch job, kept;
    const std::string out = output_of(id);
    ASSERT_TRUE(std::regex_search(out, job, std::regex("job=([0-9]+)"))) << shell;
    ASSERT_TRUE(std::regex_search(out, kept, std::regex("kept=([0-9]+)"))) << shell;
    const pid_t job_pid = std::stoi(job[1]), kept_pid = std::stoi(kept[1]);
    // nohup ignores SIGHUP before it runs sleep: only then is the job one to spare.
    const auto kept_name = "/proc/" + std::to_string(kept_pid) + "/comm";
    ASSERT_TRUE(testing::eventually([&] { return read_file(kept_name) == "sleep\n"; })) << shell;

    ASSERT_TRUE(write(id, "exit 0\n"));
    EXPECT_EQ(wait_exit(id), 0) << shell;
    forget(id);
    EXPECT_TRUE(testing::eventually([&] { return reaped(leader); })) << shell;
    EXPECT_TRUE(testing::gone_soon(job_pid)) << shell;
    EXPECT_FALSE(testing::process_gone(kept_pid)) << shell;
    ::kill(job_pid, SIGKILL);
    ::kill(kept_pid, SIGKILL);
  }
}

TEST_F(TerminalTest, ResizeAppliesTheSizeRule) {
  const auto id = open();
  EXPECT_EQ(*call("terminal_resize", {{"id", id}, {"cols", 120}, {"rows", 900}}), nullptr);
  ASSERT_TRUE(write(id, "stty size\n"));
  EXPECT_TRUE(wait_output(id, "200 120\r\n")) << output_of(id);
  EXPECT_EQ(*call("terminal_resize", {{"id", id}}), nullptr);
  ASSERT_TRUE(write(id, "stty size\n"));
  EXPECT_TRUE(wait_output(id, "30 100\r\n")) << output_of(id);
}

TEST_F(TerminalTest, ShellFromTheEnvironment) {
  if (!stdfs::exists("/bin/bash")) GTEST_SKIP() << "no /bin/bash";
  ::unsetenv("SHELL");
  auto r = call("terminal_open", {{"cwd", project_dir().string()}});
  ASSERT_TRUE(r) << r.error();
  opened.push_back((*r)["id"]);
  EXPECT_EQ((*r)["shell"], "/bin/bash");

  set_env("SHELL", "");
  EXPECT_EQ(call("terminal_open", {{"cwd", project_dir().string()}}).error(),
            "Não foi possível iniciar : No such file or directory (os error 2)");
  set_env("SHELL", (root() / "missing-shell").string());
  EXPECT_EQ(
      call("terminal_open", {{"cwd", project_dir().string()}}).error(),
      "Não foi possível iniciar " + (root() / "missing-shell").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(context->states.get<TerminalRegistry>()->open_count(), 1u);
}

// A shell that does not read: raw mode without echo, then a long sleep.
class StuckTerminalTest : public TerminalTest {
 protected:
  std::string open_stuck(TerminalRegistry& terminals) {
    auto opened_terminal = terminals.open(project_dir().string(), std::nullopt, std::nullopt,
                                          [this](const Json& e) { recorder.sink()("tarvo://terminal", e); });
    EXPECT_TRUE(opened_terminal) << opened_terminal.error();
    const std::string id = opened_terminal->id;
    EXPECT_TRUE(terminals.write(id, "stty raw -echo; echo st''uck; exec sleep 60\n"));
    EXPECT_TRUE(wait_output(id, "stuck"));
    return id;
  }
};

TEST_F(StuckTerminalTest, WritesAreAnsweredAtOnceAndAFullQueueIsRefused) {
  constexpr size_t kQueue = 256 * 1024;
  TerminalRegistry terminals(kQueue);
  const auto stuck = open_stuck(terminals);
  auto other = terminals.open(project_dir().string(), std::nullopt, std::nullopt,
                              [this](const Json& e) { recorder.sink()("tarvo://terminal", e); });
  ASSERT_TRUE(other);
  // No write waits for the shell: the queue takes what it can hold, then a
  // write is refused whole.
  Status last;
  size_t accepted = 0;
  for (int i = 0; i < 64 && last; ++i) {
    last = terminals.write(stuck, std::string(65536, 'z'));
    if (last) accepted += 65536;
  }
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error(), kInputFull);
  EXPECT_GE(accepted, kQueue);
  // The other terminal still takes input, resizes and closes meanwhile.
  EXPECT_TRUE(terminals.write(other->id, "echo oth''er\n"));
  EXPECT_TRUE(wait_output(other->id, "other"));
  EXPECT_TRUE(terminals.resize(other->id, 90, 20));
  EXPECT_EQ(terminals.open_count(), 2u);
  terminals.close(other->id);
  terminals.close(stuck);
  EXPECT_EQ(wait_exit(stuck), -1);
  EXPECT_EQ(wait_exit(other->id), -1);
  EXPECT_EQ(terminals.write(stuck, "x").error(), "Este terminal já foi encerrado.");
}

// The descriptors of pseudo-terminal masters and wake-ups this process holds.
size_t terminal_descriptors() {
  size_t count = 0;
  for (const auto& entry : stdfs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = stdfs::read_symlink(entry.path(), ec).string();
    if (target.find("ptmx") != std::string::npos || target.find("eventfd") != std::string::npos) ++count;
  }
  return count;
}

TEST_F(TerminalTest, ClosingWhileAJobHoldsTheTerminalEndsItAtOnce) {
  const size_t before = terminal_descriptors();
  const auto id = open();
  // A job that ignores the hang-up and keeps the terminal open.
  ASSERT_TRUE(write(id, "(trap '' HUP; exec sleep 4243) & echo job''=$!\n"));
  ASSERT_TRUE(wait_output(id, "job="));
  std::smatch m;
  const std::string out = output_of(id);
  ASSERT_TRUE(std::regex_search(out, m, std::regex("job=([0-9]+)")));
  const pid_t job = std::stoi(m[1]);

  EXPECT_EQ(*call("terminal_close", {{"id", id}}), nullptr);
  forget(id);
  EXPECT_EQ(wait_exit(id), -1);
  // At most as many as before: earlier tests' terminals may still be ending.
  EXPECT_TRUE(testing::eventually([&] { return terminal_descriptors() <= before; }));
  const auto events = events_of(id);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Json& e) { return e.contains("exitCode"); }), 1);
  ::kill(job, SIGKILL);
}

TEST(PtySpawn, TheChildLeadsASessionOnTheTerminal) {
  auto pty = open_pty({.cols = 100, .rows = 30});
  ASSERT_TRUE(pty) << pty.error();
  auto child =
      process::Child::spawn({.argv = {"/bin/sh", "-c", "set -- $(cat /proc/$$/stat) && test \"$6\" -eq $$ && tty -s"},
                             .controlling_terminal = pty->slave_path});
  ASSERT_TRUE(child) << child.error();
  pty->slave.reset();
  EXPECT_EQ(child->wait().code, 0);
}

}  // namespace
}  // namespace tarvo::terminal
