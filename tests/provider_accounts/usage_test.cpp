// Usage quotas through the fake agent's `usage --json --redact`.
#include <signal.h>

#include <fstream>
#include <future>

#include "provider_accounts/usage.h"
#include "provider_env.h"

namespace tarvo::provider_accounts {
namespace {

// With no accountId in the metadata, the email serves as the account key.
constexpr const char* kDocument = R"({"reports":[{"provider":"openai","metadata":{"email":"a@b"}}]})";

// Runs the usage query against the fake agent and counts its runs through a file, which is how the
// tests tell a cached answer from a new child.
class UsageTest : public ProviderTest {
 protected:
  // The base goes first: it sets up the environment that root() and set_env work on.
  void SetUp() override {
    ProviderTest::SetUp();
    set_env("FAKE_USAGE_COUNT", count_file().string());
    set_env("FAKE_USAGE_DOC", kDocument);
  }
  std::filesystem::path count_file() const { return root() / "usage-runs"; }
  // One line stands for one run; a file not there yet counts as zero.
  size_t runs() const {
    std::ifstream in(count_file());
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  // The caller brings the state, so a test decides whether calls share a snapshot. TRY hands a
  // failure on unencoded.
  Result<Json> usage(const UsageState& state, bool force = false) {
    return kVendorUsageSnapshot.encode(TRY(get_vendor_usage_blocking(state, fake_agent(), force)));
  }
  // Moves only when a test advances it, so the sixty-second edge can be hit to the millisecond.
  ManualClock clock_{1'800'000'000'000};
};

TEST_F(UsageTest, ASnapshotIsFreshForSixtySecondsOnTheWallClock) {
  const UsageState state(clock_);
  const Json first = usage(state).value();
  EXPECT_EQ(first["reports"][0]["accountKey"], "a@b");
  clock_.advance(std::chrono::milliseconds(59'999));
  EXPECT_EQ(usage(state).value(), first);
  EXPECT_EQ(runs(), 1u);
  // At 59,999 ms the snapshot was still served; this makes its age 60,000 ms, which is too old.
  clock_.advance(std::chrono::milliseconds(1));
  EXPECT_NE(usage(state).value()["fetchedLocallyAt"], first["fetchedLocallyAt"]);
  EXPECT_EQ(runs(), 2u);
  // Set back behind the snapshot: still fresh.
  clock_.advance(std::chrono::milliseconds(-3'600'000));
  ASSERT_TRUE(usage(state));
  EXPECT_EQ(runs(), 2u);
}

TEST_F(UsageTest, AFailedRefreshAnswersTheLastSnapshotMarkedStale) {
  const UsageState state(clock_);
  // With no earlier snapshot to fall back on, a failure is returned as an error.
  EXPECT_EQ(get_vendor_usage_blocking(state, "/nowhere/vund", false).error().rfind("Vund não encontrado.", 0), 0u);
  const Json good = usage(state).value();
  set_env("FAKE_USAGE_EXIT", "1");
  set_env("FAKE_USAGE_STDERR", "  sem rede \n");
  clock_.advance(std::chrono::seconds(5));
  // Five seconds on, the snapshot is still fresh, so without force the failing agent would not be
  // run. The old fetch time is kept, showing how old the data is.
  const Json stale = usage(state, /*force=*/true).value();
  EXPECT_EQ(stale["stale"], true);
  EXPECT_EQ(stale["error"], "sem rede");
  EXPECT_EQ(stale["fetchedLocallyAt"], good["fetchedLocallyAt"]);
  EXPECT_EQ(stale["reports"], good["reports"]);
}

// Trimmed stderr text is preferred as the message; without it the exit code is named, or None when
// a signal ended the child.
TEST_F(UsageTest, FailuresSayWhatWentWrong) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    std::string error;
  } cases[] = {
      {{{"FAKE_USAGE_EXIT", "1"}}, "Vund usage encerrou com o código Some(1)"},
      {{{"FAKE_USAGE_SIGNAL", "1"}}, "Vund usage encerrou com o código None"},
      {{{"FAKE_USAGE_EXIT", "3"}, {"FAKE_USAGE_STDERR", " sem conta\n"}}, "sem conta"},
      {{{"FAKE_USAGE_SLEEP", "30"}, {"TARVO_TEST_PROVIDER_SECOND_MS", "100"}}, "a consulta de uso do Vund excedeu 10 segundos"},
      {{{"FAKE_USAGE_DOC", "aviso\n{}"}}, "o Vund devolveu uso em formato inválido: expected value at line 1 column 1"},
      {{{"FAKE_USAGE_BIG", "17000000"}}, "a saída da consulta de uso do Vund passou de 16 MB"},
  };
  for (const auto& c : cases) {
    for (const auto& [name, value] : c.env) set_env(name, value);
    // A new state for each case: a snapshot kept from before would turn the error into a stale
    // answer.
    const UsageState state(clock_);
    EXPECT_EQ(usage(state).error(), c.error);
    // Clears the case's variables so they do not reach the next one. The document has to be
    // restored after this loop, which may have blanked it.
    for (const auto& [name, value] : c.env) set_env(name, "");
    set_env("FAKE_USAGE_DOC", kDocument);
  }
}

TEST_F(UsageTest, LargeOutputAndAPipeHeldByADescendantStillAnswer) {
  // More than a Linux pipe holds by default (65,536 bytes), so the output must be read while the
  // child runs, or its writes would block.
  set_env("FAKE_USAGE_BIG", "200000");
  EXPECT_TRUE(usage(UsageState(clock_))) << usage(UsageState(clock_)).error();
  set_env("FAKE_USAGE_BIG", "0");
  // A descendant keeps the pipe open after the agent exits, so waiting for end of file would not
  // finish in time.
  set_env("FAKE_USAGE_HOLD", "1");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(usage(UsageState(clock_))) << usage(UsageState(clock_)).error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(UsageTest, WhatTheQueryLeftInItsGroupEndsWithIt) {
  const auto pid_file = root() / "left.pid";
  set_env("FAKE_USAGE_LEFT_PID_FILE", pid_file.string());
  ASSERT_TRUE(usage(UsageState(clock_)));
  const auto left = tarvo::testing::pids_in(pid_file);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(tarvo::testing::gone_soon(left[0])) << "the query's sleep outlived it";
  // Cleans up after a failed check, so that the sleep does not outlive the test.
  if (!tarvo::testing::process_gone(left[0])) ::kill(left[0], SIGKILL);
}

TEST_F(UsageTest, TwoForcedRequestsTogetherRunOneChild) {
  // Keeps the first child running while the second request arrives; even forced, that one shares
  // the running query's result.
  set_env("FAKE_USAGE_SLEEP", "0.3");
  const UsageState state;  // the real wall clock
  auto a = std::async(std::launch::async, [&] { return usage(state, true); });
  auto b = std::async(std::launch::async, [&] { return usage(state, true); });
  const Json first = a.get().value();
  const Json second = b.get().value();
  EXPECT_EQ(first, second);
  EXPECT_EQ(runs(), 1u);
}

// Goes through the registry, with the state that the base fixture manages, and a null force is
// accepted.
TEST_F(UsageTest, TheCommandTakesItsArguments) {
  auto answer = call("get_vendor_usage", Json{{"binary", fake_agent()}, {"force", nullptr}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["stale"], false);
}

}  // namespace
}  // namespace tarvo::provider_accounts
