// A page loaded anew knows nothing of what the page before it started: its
// chats' agents and its terminals are ended before it loads.
#include "lib/page_work.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "lib/assembly.h"
#include "terminal/registry.h"
#include "testlib/test_env.h"
#include "vund/session/state.h"

namespace tarvo {
namespace {

class PageWorkTest : public testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    set_env("SHELL", "/bin/sh");
    set_env("FAKE_VUND_LOG_DIR", (root() / "log").string());
    // Reader threads may still emit once the test is over: the recorder
    // lives as long as the context they hold.
    auto assembled = assemble_core([recorder = recorder](std::string_view event, const Json& payload) {
      recorder->sink()(event, payload);
    });
    ASSERT_TRUE(assembled) << assembled.error();
    core = std::move(*assembled);
  }
  void TearDown() override {
    if (core) (void)end_page_work(core->handle);
    TempEnvTest::TearDown();
  }

  Answer call(std::string_view name, Json args) {
    auto answer = testing::dispatch_and_wait(*core->registry, name, std::move(args), core->handle);
    EXPECT_TRUE(answer) << name;
    return answer ? *answer : Answer{false, "not handled"};
  }

  // The agent's pid, as the registry holds it.
  pid_t start_agent() {
    const Json request = {{"cwd", project_dir().string()}, {"binary", (testing::fixture_bin() / "vund").string()}};
    auto started = call("start_vund_session", Json{{"request", request}});
    EXPECT_TRUE(started.ok) << started.payload;
    auto held = vund()->inner->sessions->lock();
    auto it = held->find(std::stoull(started.payload));
    return it == held->end() ? -1 : it->second->child->pid();
  }

  // The shell's pid, printed through the terminal.
  pid_t open_terminal() {
    auto opened = call("terminal_open", Json{{"request", {{"cwd", project_dir().string()}}}});
    EXPECT_TRUE(opened.ok) << opened.payload;
    if (!opened.ok) return -1;
    const std::string id = json::parse_json(opened.payload).value()["id"].get<std::string>();
    EXPECT_TRUE(call("terminal_write", Json{{"request", {{"id", id}, {"data", "echo pid''=$$\n"}}}}).ok);
    const std::regex printed("pid=([0-9]+)");
    std::string out;
    recorder->wait_for([&](const std::vector<testing::RecordedEvent>& all) {
      out.clear();
      for (const auto& e : all) {
        if (e.event == "tarvo://terminal" && e.payload["id"] == id && e.payload.contains("data")) {
          out += e.payload["data"].get<std::string>();
        }
      }
      return std::regex_search(out, printed);
    });
    std::smatch found;
    EXPECT_TRUE(std::regex_search(out, found, printed)) << out;
    return found.empty() ? -1 : std::stoi(found[1]);
  }

  std::shared_ptr<vund::session::VundProcessState> vund() { return core->handle.state<vund::session::VundProcessState>(); }

  std::shared_ptr<testing::EventRecorder> recorder = std::make_shared<testing::EventRecorder>();
  std::unique_ptr<Core> core;
};

TEST_F(PageWorkTest, EveryAgentAndTerminalIsEndedAndAStartUnderWayIsRevoked) {
  const pid_t agents[] = {start_agent(), start_agent()};
  const pid_t shells[] = {open_terminal(), open_terminal()};
  uint64_t lease = 0;
  {
    auto startup = vund()->inner->startup->lock();
    lease = startup->begin(std::nullopt).value().id;
  }

  ASSERT_TRUE(end_page_work(core->handle));

  // Killed and reaped before the call returns.
  for (pid_t agent : agents) EXPECT_EQ(::kill(agent, 0), -1) << agent;
  EXPECT_TRUE(vund()->inner->sessions->lock()->empty());
  EXPECT_FALSE(vund()->inner->startup->lock()->is_current(lease));
  EXPECT_EQ(recorder->named("vund://status").back().payload["status"], "superseded");
  EXPECT_EQ(core->handle.state<terminal::TerminalRegistry>()->open_count(), 0u);
  for (pid_t shell : shells) EXPECT_TRUE(testing::gone_soon(shell)) << shell;
  // A page loaded afterwards starts its own.
  EXPECT_GT(start_agent(), 0);
}

}  // namespace
}  // namespace tarvo
