// A page loaded anew knows nothing of what the page before it started: its
// chats' agents and its terminals are ended before it loads.
#include "lib/page_work.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "lib/assembly.h"
#include "provider_accounts/login.h"
#include "terminal/registry.h"
#include "testlib/race.h"
#include "testlib/test_env.h"
#include "vexil/generation.h"
#include "vund/session/start.h"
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

  // The children the calling thread started that are not keepers.
  static std::vector<pid_t> own_children() {
    std::ifstream listed("/proc/self/task/" + std::to_string(::gettid()) + "/children");
    const auto keepers = testing::keepers_of(::getpid());
    std::vector<pid_t> found;
    for (pid_t pid = 0; listed >> pid;) {
      if (std::find(keepers.begin(), keepers.end(), pid) == keepers.end()) found.push_back(pid);
    }
    return found;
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

// The dialog's login waits for an answer that the new page cannot give: it
// knows no login id.
TEST_F(PageWorkTest, ALoginUnderWayIsEnded) {
  set_env("FAKE_LOGIN_HANG", "1");
  const auto pid_file = root() / "login.pid";
  set_env("FAKE_LOGIN_PID_FILE", pid_file.string());
  const auto agent = testing::fixtures_dir() / "provider_accounts" / "vund";
  auto started = call("start_provider_login", Json{{"binary", agent.string()}, {"provider", "openai"}});
  ASSERT_TRUE(started.ok) << started.payload;
  const std::string id = json::parse_json(started.payload).value()["id"].get<std::string>();
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(pid_file) && !read_file(pid_file).empty(); }));
  const pid_t login = std::stoi(read_file(pid_file));

  ASSERT_TRUE(end_page_work(core->handle));

  EXPECT_TRUE(testing::gone_soon(login));
  EXPECT_EQ(call("provider_login_status", Json{{"id", id}}).payload, provider_accounts::kEnded);
}

// What the old page sent before it went but that starts only once the
// reload has ended its work: the new page knows nothing of it, so it ends at
// once instead of running for nobody.
TEST_F(PageWorkTest, WorkTheOldPageStartsAfterTheReloadEndsAtOnce) {
  set_env("FAKE_LOGIN_HANG", "1");
  const auto pid_file = root() / "login.pid";
  set_env("FAKE_LOGIN_PID_FILE", pid_file.string());
  const std::string project = project_dir().string();
  const std::string agent = (testing::fixture_bin() / "vund").string();
  const std::string login_agent = (testing::fixtures_dir() / "provider_accounts" / "vund").string();
  const struct {
    std::string_view name;
    Json args;
    std::string_view refused;
  } starts[] = {
      {"start_vund_session", {{"request", {{"cwd", project}, {"binary", agent}}}}, vund::session::kStartCancelled},
      {"terminal_open", {{"request", {{"cwd", project}}}}, terminal::kTerminalClosed},
      {"start_provider_login", {{"binary", login_agent}, {"provider", "openai"}}, provider_accounts::kEnded},
      {"start_vexil_generation",
       {{"projectPath", project},
        {"mode", "map"},
        {"language", "en"},
        {"prompt", "map it"},
        {"requestId", "5f0c7a4e-9d3b-4c1a-8e2f-6b7d9a0c1e3f"},
        {"binary", agent}},
       vexil::kGenerationCancelled},
  };
  const uint64_t before = core->handle.current_page();
  ASSERT_TRUE(end_page_work(core->handle));
  const AppHandle old_page = core->handle.from_page(before);

  for (const auto& start : starts) {
    const auto answer = testing::dispatch_and_wait(*core->registry, start.name, start.args, old_page);
    ASSERT_TRUE(answer) << start.name;
    EXPECT_FALSE(answer->ok) << start.name;
    EXPECT_EQ(answer->payload, start.refused) << start.name;
  }

  EXPECT_TRUE(vund()->inner->sessions->lock()->empty());
  EXPECT_EQ(core->handle.state<terminal::TerminalRegistry>()->open_count(), 0u);
  EXPECT_TRUE(vexil::generations().lock()->empty());
  if (const std::string login = read_file(pid_file); !login.empty()) {
    EXPECT_TRUE(testing::gone_soon(std::stoi(login)));
  }
  for (pid_t child : own_children()) EXPECT_TRUE(testing::gone_soon(child)) << child;
  // The page loaded since is served.
  const AppHandle new_page = core->handle.from_page(core->handle.current_page());
  const auto opened = testing::dispatch_and_wait(*core->registry, "terminal_open", starts[1].args, new_page);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->ok) << opened->payload;
}

// A fault while a registry was held leaves it poisoned: its children must
// be ended all the same, or nothing would ever end them.
struct Fault : std::runtime_error {
  Fault() : std::runtime_error("fault while held") {}
};

TEST_F(PageWorkTest, APoisonedLoginRegistryStillEndsItsLogins) {
  set_env("FAKE_LOGIN_HANG", "1");
  const auto pid_file = root() / "login.pid";
  set_env("FAKE_LOGIN_PID_FILE", pid_file.string());
  const auto agent = testing::fixtures_dir() / "provider_accounts" / "vund";
  {
    const testing::RaceAt fault(test_hooks::Race::login_listed, [] { throw Fault(); });
    auto started = call("start_provider_login", Json{{"binary", agent.string()}, {"provider", "openai"}});
    ASSERT_FALSE(started.ok) << started.payload;
  }
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(pid_file) && !read_file(pid_file).empty(); }));
  const pid_t login = std::stoi(read_file(pid_file));

  EXPECT_FALSE(end_page_work(core->handle));

  EXPECT_TRUE(testing::gone_soon(login, std::chrono::seconds(5)));
}

TEST_F(PageWorkTest, APoisonedTerminalMapStillClosesItsTerminals) {
  const pid_t listed = open_terminal();
  std::vector<pid_t> shells;
  {
    const testing::RaceAt fault(test_hooks::Race::terminal_listed, [&] {
      shells = own_children();
      throw Fault();
    });
    EXPECT_FALSE(call("terminal_open", Json{{"request", {{"cwd", project_dir().string()}}}}).ok);
  }
  ASSERT_EQ(shells.size(), 2u);

  EXPECT_FALSE(end_page_work(core->handle));

  for (pid_t shell : shells) EXPECT_TRUE(testing::gone_soon(shell, std::chrono::seconds(5))) << shell;
  EXPECT_NE(std::find(shells.begin(), shells.end(), listed), shells.end());
}

TEST_F(PageWorkTest, APoisonedAgentRegistryStillStopsItsAgents) {
  const pid_t agent = start_agent();
  vund()->inner->sessions->poison();

  EXPECT_FALSE(end_page_work(core->handle));

  EXPECT_EQ(::kill(agent, 0), -1) << agent;
}

// Also as the application ends: a record let go of leaves its agent running.
TEST_F(PageWorkTest, APoisonedAgentRegistryStillStopsItsAgentsAtExit) {
  const pid_t agent = start_agent();
  vund()->inner->sessions->poison();

  vund::session::stop_all_sessions(*vund()->inner->sessions);

  EXPECT_EQ(::kill(agent, 0), -1) << agent;
}

TEST_F(PageWorkTest, APoisonedGenerationTableStillCancelsItsGenerations) {
  // Poisoned for the rest of the process, so in a child of its own.
  EXPECT_EXIT(
      {
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        vexil::generations().lock()->emplace("5f0c7a4e-9d3b-4c1a-8e2f-6b7d9a0c1e3f",
                                             vexil::GenerationJob{project_dir(), cancel});
        vexil::generations().poison();
        const auto status = end_page_work(core->handle);
        // No leak check at exit: the parent's threads were not forked along.
        ::_exit(!status && cancel->load() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The new page cannot follow or cancel a generation whose request id it
// never made, and the project would refuse its own until that one ended.
TEST_F(PageWorkTest, ACodeMapGenerationIsCancelled) {
  const std::string id = "5f0c7a4e-9d3b-4c1a-8e2f-6b7d9a0c1e3f";
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  vexil::generations().lock()->emplace(id, vexil::GenerationJob{project_dir(), cancel});
  const auto status = end_page_work(core->handle);
  vexil::generations().lock()->erase(id);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(cancel->load());
}

// A reload that comes while a terminal opens: its shell was started but the
// terminal is not yet listed.
TEST_F(PageWorkTest, ATerminalStillOpeningIsClosedToo) {
  std::vector<pid_t> shells;
  {
    const testing::RaceAt reload(test_hooks::Race::terminal_open, [&] {
      shells = own_children();
      EXPECT_TRUE(end_page_work(core->handle));
    });
    auto opened = call("terminal_open", Json{{"request", {{"cwd", project_dir().string()}}}});
    EXPECT_FALSE(opened.ok) << opened.payload;
  }
  EXPECT_EQ(core->handle.state<terminal::TerminalRegistry>()->open_count(), 0u);
  ASSERT_EQ(shells.size(), 1u);
  EXPECT_TRUE(testing::gone_soon(shells[0])) << shells[0];
}

}  // namespace
}  // namespace tarvo
