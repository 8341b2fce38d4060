// What a terminal leaves when the whole application ends: its jobs go with
// it, as when the terminal is closed, however the application ends.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testlib/invoke_script.h"
#include "testlib/test_env.h"

namespace tarvo::terminal {
namespace {

using testing::InvokeScript;

class TerminalAppEndTest : public testing::TempEnvTest {
 protected:
  // The pid a job of the shell wrote to `file`, once it is there.
  pid_t written_pid(const std::filesystem::path& file) const {
    std::string text;
    testing::eventually([&] { return !(text = read_file(file)).empty() && text.back() == '\n'; });
    return text.empty() ? 0 : std::stoi(text);
  }
};

// A background job of the shell (its own process group in the terminal's
// session, holding no end of the terminal) is gone after tarvo-invoke ends
// by the end of its script, by SIGTERM or by SIGKILL, whichever the shell;
// a job started with nohup is meant to outlive its terminal and is still
// running once the keeper has done its work and gone.
TEST_F(TerminalAppEndTest, NoTerminalJobOutlivesTarvoInvoke) {
  for (const std::string shell : {"/bin/sh", "/bin/bash"}) {
    set_env("SHELL", shell);
    for (const int sig : {0, SIGTERM, SIGKILL}) {
      const std::string run = std::filesystem::path(shell).filename().string() + "-" + std::to_string(sig);
      const auto plain_file = root() / ("plain-" + run);
      const auto nohup_file = root() / ("nohup-" + run);
      const auto parent_file = root() / ("parent-" + run);
      InvokeScript script;
      const Json opened = script.answer(script.call("terminal_open", Json{{"request", {{"cwd", project_dir()}}}}));
      ASSERT_TRUE(opened.contains("ok")) << opened.dump();
      const std::string line = "sleep 600 </dev/null >/dev/null 2>&1 & echo $! > '" + plain_file.string() +
                               "'; nohup sleep 600 </dev/null >/dev/null 2>&1 & echo $! > '" + nohup_file.string() +
                               "'; echo $PPID > '" + parent_file.string() + "'\n";
      const Json wrote =
          script.answer(script.call("terminal_write", Json{{"request", {{"id", opened["ok"]["id"]}, {"data", line}}}}));
      ASSERT_TRUE(wrote.contains("ok")) << wrote.dump();
      const pid_t plain = written_pid(plain_file);
      const pid_t spared = written_pid(nohup_file);
      const pid_t keeper = testing::keeper_of(written_pid(parent_file));
      ASSERT_GT(plain, 0) << run;
      ASSERT_GT(spared, 0) << run;
      ASSERT_GT(keeper, 0) << run;
      // nohup ignores SIGHUP before it runs sleep: only then is the job one to spare.
      const auto spared_name = "/proc/" + std::to_string(spared) + "/comm";
      ASSERT_TRUE(testing::eventually([&] { return read_file(spared_name) == "sleep\n"; })) << run;
      if (sig != 0) script.signal(sig);
      script.finish();
      EXPECT_TRUE(testing::gone_soon(plain)) << run;
      EXPECT_TRUE(testing::gone_soon(keeper)) << run;
      EXPECT_FALSE(testing::process_gone(spared)) << run;
      if (!testing::process_gone(plain)) ::kill(plain, SIGKILL);
      ::kill(spared, SIGKILL);
    }
  }
}

}  // namespace
}  // namespace tarvo::terminal
