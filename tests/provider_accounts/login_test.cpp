// Logins through the commands, against the fake agent's `login`.
#include <csignal>
#include <fstream>

#include "provider_env.h"
#include "testlib/invoke_script.h"
#include "testlib/race.h"

namespace tarvo::provider_accounts {
namespace {

using tarvo::testing::eventually;

class LoginTest : public ProviderTest {
 protected:
  Result<Json> start(const std::string& provider = "openai") {
    return call("start_provider_login", Json{{"binary", fake_agent()}, {"provider", provider}});
  }
  Json poll_until_done(const std::string& id) {
    Json last;
    eventually([&] {
      last = call("provider_login_status", Json{{"id", id}}).value();
      return last["done"].get<bool>();
    });
    return last;
  }
  Json poll_until(const std::string& id, const std::string& seen) {
    Json last;
    eventually([&] {
      last = call("provider_login_status", Json{{"id", id}}).value();
      return last["output"].get<std::string>().find(seen) != std::string::npos;
    });
    return last;
  }
};

TEST_F(LoginTest, ProviderIdsAreCheckedAsSent) {
  for (const std::string& bad : std::vector<std::string>{"", "OpenAI", " openai", "open ai", "opén", "-x", std::string(65, 'a')}) {
    EXPECT_EQ(start(bad).error(), kBadProvider) << bad;
  }
  auto ok = start(std::string(64, 'a'));
  ASSERT_TRUE(ok) << ok.error();
  auto dotted = start("z.ai_2-x");
  ASSERT_TRUE(dotted) << dotted.error();
}

TEST_F(LoginTest, NoAgentNoLogin) {
  set_path((root() / "empty").string() + ":/usr/bin:/bin");  // no agent there; the fake's interpreter is
  // A path with a NUL byte names no program: it is not cut down to the
  // agent before it.
  for (const std::string& binary : {std::string("/nowhere/vund"), fake_agent() + std::string("\0/../../evil", 13)}) {
    const auto answer = call("start_provider_login", Json{{"binary", binary}, {"provider", "openai"}});
    ASSERT_FALSE(answer) << "a login started: " << answer->dump();
    EXPECT_EQ(answer.error(), kNoAgent);
  }
}

TEST_F(LoginTest, TypedAnswersNeverComeBack) {
  set_env("FAKE_LOGIN_HANG", "1");
  const std::string short_id = start().value()["id"];
  poll_until(short_id, "Chave da API: ");
  ASSERT_TRUE(call("provider_login_input", Json{{"id", short_id}, {"value", "s3cr3t"}}));
  const Json echoed = poll_until(short_id, "recebido ");
  EXPECT_NE(echoed["output"].get<std::string>().find("recebido [credencial ocultada]"), std::string::npos);
  EXPECT_EQ(echoed["output"].get<std::string>().find("s3cr3t"), std::string::npos);
}

TEST_F(LoginTest, TypedAnswersStayHiddenPastTheCut) {
  set_env("FAKE_LOGIN_AFTER", "17000");  // pushes the echoed answer to the cut
  set_env("FAKE_LOGIN_HANG", "1");
  const std::string id = start().value()["id"];
  poll_until(id, "Chave da API: ");
  auto typed = call("provider_login_input", Json{{"id", id}, {"value", "  s3cr3t  "}});
  ASSERT_TRUE(typed) << typed.error();
  Json seen;
  eventually([&] {
    seen = call("provider_login_status", Json{{"id", id}}).value();
    return seen["output"].get<std::string>().ends_with(std::string(100, 'y'));
  });
  const std::string output = seen["output"];
  EXPECT_LE(output.size(), 16'000u + 40u);
  for (const char* part : {"s3cr3t", "3cr3t", "cr3t"}) EXPECT_EQ(output.find(part), std::string::npos) << part;
}

TEST_F(LoginTest, AnswersAreOneLine) {
  set_env("FAKE_LOGIN_HANG", "1");
  const std::string id = start().value()["id"];
  for (const std::string& bad : std::vector<std::string>{"", "   ", "a\nb", "a\n", "a\rb", std::string(8193, 'k'), " " + std::string(8192, 'k')}) {
    EXPECT_EQ(call("provider_login_input", Json{{"id", id}, {"value", bad}}).error(), kBadAnswer) << bad.size();
  }
  EXPECT_TRUE(call("provider_login_input", Json{{"id", id}, {"value", std::string(8192, 'k')}}));
  EXPECT_EQ(call("provider_login_input", Json{{"id", "nope"}, {"value", "x"}}).error(), kEnded);
  EXPECT_EQ(call("provider_login_status", Json{{"id", "nope"}}).error(), kEnded);
  EXPECT_EQ(call("cancel_provider_login", Json{{"id", "nope"}}).value(), Json(nullptr));
}

TEST_F(LoginTest, ExitCodesPollAsSuccessOrNot) {
  for (const auto& [code, success] : {std::pair{"0", true}, std::pair{"1", false}}) {
    set_env("FAKE_LOGIN_EXIT", code);
    const std::string id = start().value()["id"];
    ASSERT_TRUE(call("provider_login_input", Json{{"id", id}, {"value", "k"}}));
    const Json done = poll_until_done(id);
    EXPECT_EQ(done["success"], success) << code;
    EXPECT_EQ(call("provider_login_input", Json{{"id", id}, {"value", "k"}}).error(), kAlreadyEnded);
    ASSERT_TRUE(call("cancel_provider_login", Json{{"id", id}}));
  }
}

TEST_F(LoginTest, ThreeJobsAtMostFinishedOnesCounting) {
  set_env("FAKE_LOGIN_PROMPTS", "0");
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(start().value()["id"]);
  for (const auto& id : ids) poll_until_done(id);
  EXPECT_EQ(start().error(), kTooMany);
  ASSERT_TRUE(call("cancel_provider_login", Json{{"id", ids[0]}}));
  EXPECT_TRUE(start());
}

// At its age limit, polled or not (its dialog gone without a cancel). The
// limit leaves the stand-in (a Python script) time to start and write its
// pid on a busy machine: the job is ended then whether it has or not.
TEST_F(LoginTest, AnOldJobIsEndedWithoutAPoll) {
  set_env("TARVO_TEST_PROVIDER_LOGIN_AGE_MS", "10000");
  set_env("FAKE_LOGIN_HANG", "1");
  const std::string pid_file = (root() / "login.pid").string();
  set_env("FAKE_LOGIN_PID_FILE", pid_file);
  const std::string id = start().value()["id"];
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pid_file) && !read_file(pid_file).empty(); }));
  EXPECT_TRUE(tarvo::testing::gone_soon(std::stoi(read_file(pid_file))));
  const Json polled = call("provider_login_status", Json{{"id", id}}).value();
  EXPECT_TRUE(polled["done"]);
  EXPECT_FALSE(polled["success"]);
}

TEST_F(LoginTest, ReleasingTheStateEndsEveryLoginChild) {
  set_env("FAKE_LOGIN_HANG", "1");
  const std::string pid_file = (root() / "login.pid").string();
  set_env("FAKE_LOGIN_PID_FILE", pid_file);
  ASSERT_TRUE(start());
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pid_file) && !read_file(pid_file).empty(); }));
  const pid_t pid = std::stoi(read_file(pid_file));
  app_.reset();
  EXPECT_TRUE(tarvo::testing::gone_soon(pid));
}

// A fault while the registry was held (a login just listed) leaves it
// poisoned: cancelling a login and its age limit still end its child, or it
// would run on until the application ends. The cancel still fails.
TEST_F(LoginTest, APoisonedRegistryStillEndsTheLoginNamed) {
  set_env("FAKE_LOGIN_HANG", "1");
  struct Case {
    const char* name;
    const char* age_ms;  // the age limit, when it is what ends the login
  };
  for (const Case& c : {Case{"cancel", nullptr}, Case{"age limit", "10000"}}) {
    SCOPED_TRACE(c.name);
    app_ = tarvo::testing::test_context();
    app_->states.manage(std::make_shared<ProviderLoginState>());
    if (c.age_ms) set_env("TARVO_TEST_PROVIDER_LOGIN_AGE_MS", c.age_ms);
    const std::string pid_file = (root() / (std::string(c.name) + ".pid")).string();
    set_env("FAKE_LOGIN_PID_FILE", pid_file);
    const std::string id = start().value()["id"];
    set_env("FAKE_LOGIN_PID_FILE", pid_file + ".other");
    {
      const tarvo::testing::RaceAt fault(test_hooks::Race::login_listed, [] { throw std::runtime_error("fault"); });
      ASSERT_FALSE(start());
    }
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pid_file) && !read_file(pid_file).empty(); }));
    const pid_t pid = std::stoi(read_file(pid_file));
    if (!c.age_ms) {
      EXPECT_EQ(call("cancel_provider_login", Json{{"id", id}}).error(), kUnavailable);
    }

    EXPECT_TRUE(tarvo::testing::gone_soon(pid)) << pid;
  }
}

// Whether a process runs with `word` as one of its arguments (a zombie's
// command line is empty).
bool runs_with(const std::string& word) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    for (std::string arg; std::getline(in, arg, '\0');) {
      if (arg == word) return true;
    }
  }
  return false;
}

// The whole product: tarvo-invoke leaves no login child behind when it
// leaves right after its one answer.
TEST_F(LoginTest, TarvoInvokeLeavesNoLoginChild) {
  set_env("FAKE_LOGIN_STUBBORN", "1");
  const std::string provider = "keeper-" + std::to_string(::getpid());
  const auto answer =
      tarvo::testing::invoke_command("start_provider_login", Json{{"binary", fake_agent()}, {"provider", provider}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(eventually([&] { return !runs_with(provider); }, std::chrono::seconds(5)));
}

// A login that never ends by itself (its input's end, its output's end,
// SIGTERM and SIGHUP leave it running) is gone however tarvo-invoke ends:
// at the end of its script, by SIGTERM, by SIGHUP or by SIGKILL.
TEST_F(LoginTest, NoLoginChildOutlivesTarvoInvoke) {
  set_env("FAKE_LOGIN_STUBBORN", "1");
  for (const int sig : {0, SIGTERM, SIGHUP, SIGKILL}) {
    const auto pid_file = root() / ("login-" + std::to_string(sig) + ".pid");
    set_env("FAKE_LOGIN_PID_FILE", pid_file.string());
    tarvo::testing::InvokeScript script;
    const Json started =
        script.answer(script.call("start_provider_login", Json{{"binary", fake_agent()}, {"provider", "openai"}}));
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pid_file); })) << sig;
    const pid_t login = std::stoi(read_file(pid_file));
    ASSERT_FALSE(tarvo::testing::process_gone(login)) << sig;
    if (sig != 0) script.signal(sig);
    const process::ExitStatus ended = script.finish();
    if (sig != 0) {
      EXPECT_EQ(ended.signal, sig);
    } else {
      EXPECT_EQ(ended.code, 0);
    }
    EXPECT_TRUE(tarvo::testing::gone_soon(login)) << sig;
  }
}

// What a login starts in a session and group of its own (as a validator
// of the agent's goal extension is started) is no longer in the group the
// keeper ends, and its parent does not end it: it is gone all the same
// however tarvo-invoke ends.
TEST_F(LoginTest, NothingALoginTookOutOfItsGroupOutlivesTarvoInvoke) {
  set_env("FAKE_LOGIN_HANG", "1");
  for (const int sig : {0, SIGTERM, SIGKILL}) {
    const auto away_file = root() / ("away-" + std::to_string(sig) + ".pid");
    set_env("FAKE_LOGIN_AWAY_PID_FILE", away_file.string());
    tarvo::testing::InvokeScript script;
    const Json started =
        script.answer(script.call("start_provider_login", Json{{"binary", fake_agent()}, {"provider", "openai"}}));
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(away_file); })) << sig;
    const pid_t away = std::stoi(read_file(away_file));
    ASSERT_FALSE(tarvo::testing::process_gone(away)) << sig;
    if (sig != 0) script.signal(sig);
    script.finish();
    EXPECT_TRUE(tarvo::testing::gone_soon(away)) << sig;
    if (!tarvo::testing::process_gone(away)) ::kill(away, SIGKILL);
  }
}

// The keeper killed by hand is replaced at once, with the login listed: the
// login is still gone when tarvo-invoke ends normally or by SIGKILL.
TEST_F(LoginTest, NoLoginChildOutlivesTarvoInvokeWhoseKeeperWasKilled) {
  set_env("FAKE_LOGIN_STUBBORN", "1");
  for (const int sig : {0, SIGKILL}) {
    const auto pid_file = root() / ("login-" + std::to_string(sig) + ".pid");
    set_env("FAKE_LOGIN_PID_FILE", pid_file.string());
    tarvo::testing::InvokeScript script;
    const Json started =
        script.answer(script.call("start_provider_login", Json{{"binary", fake_agent()}, {"provider", "openai"}}));
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pid_file) && !read_file(pid_file).empty(); })) << sig;
    const pid_t login = std::stoi(read_file(pid_file));
    // The login runs under a reaper of its own, tarvo-invoke's child.
    const pid_t invoke = tarvo::testing::parent_of(tarvo::testing::parent_of(login));
    std::vector<pid_t> keepers;
    ASSERT_TRUE(eventually([&] { return (keepers = tarvo::testing::keepers_of(invoke)).size() == 1; })) << sig;
    ASSERT_EQ(::kill(keepers[0], SIGKILL), 0);
    const bool replaced = eventually([&, old = keepers[0]] {
      const auto now = tarvo::testing::keepers_of(invoke);
      return now.size() == 1 && now[0] != old;
    });
    EXPECT_TRUE(replaced) << sig;
    if (sig != 0) script.signal(sig);
    script.finish();
    EXPECT_TRUE(tarvo::testing::gone_soon(login)) << sig;
    if (!tarvo::testing::process_gone(login)) ::kill(login, SIGKILL);
  }
}

}  // namespace
}  // namespace tarvo::provider_accounts
