/*
 * Checks how the agent's usage document becomes account rows, and how the command that runs the
 * agent reports failures. The first test feeds JSON straight to `normalize_accounts`; the others
 * run the fake agent, steered by `FAKE_USAGE_*` variables that are set before each call. The last
 * one makes sure a process left behind by the agent ends too.
 */
#include "provider_accounts/accounts.h"

#include <signal.h>

#include "provider_env.h"
#include "registry/answer.h"

namespace tarvo::provider_accounts {
namespace {

TEST(Accounts, RowsComeInPassOrderNeitherMergedNorSorted) {
  const Json document = Json::parse(R"({
    "reports": [
      {"provider": " openai ", "metadata": {"email": "  ", "orgName": " Org "}},
      {"provider": "  "},
      {"provider": "anthropic", "type": "api_key", "metadata": {"accountId": 5}},
      "junk"
    ],
    "accountsWithoutUsage": [{"provider": "xai"}, {"provider": "groq", "type": "api_key"}, 3],
    "disabledCredentials": [" openai ", "", 7, {"provider": "z", "credentialType": "oauth"},
                            {"provider": "y", "type": "t", "credentialType": "c"}]
  })");
  // Reports come first, then accounts without usage, then disabled ones, so openai appears twice.
  // Blank providers and entries of the wrong kind are dropped. A report without a type counts as
  // oauth, while the other two lists give null. The blank email yields to "Org", the number 5
  // makes no label, and `type` wins over `credentialType` for y.
  const Json expected = Json::parse(R"([
    {"provider":"openai","credentialType":"oauth","disabled":false,"label":"Org"},
    {"provider":"anthropic","credentialType":"api_key","disabled":false,"label":null},
    {"provider":"xai","credentialType":null,"disabled":false,"label":null},
    {"provider":"groq","credentialType":"api_key","disabled":false,"label":null},
    {"provider":"openai","credentialType":null,"disabled":true,"label":null},
    {"provider":"z","credentialType":"oauth","disabled":true,"label":null},
    {"provider":"y","credentialType":"t","disabled":true,"label":null}
  ])");
  const auto rows = [](const Json& doc) { return list_of(kProviderAccount).encode(normalize_accounts(doc)); };
  EXPECT_EQ(rows(document), expected);
  EXPECT_EQ(rows(Json::array()), Json::array());
  EXPECT_EQ(rows(Json::object()), Json::array());
}

class AccountsTest : public ProviderTest {};

TEST_F(AccountsTest, TheCommandRunsTheAgentAndSaysWhyItFailed) {
  set_env("FAKE_USAGE_DOC", R"({"reports":[{"provider":"openai"}]})");
  EXPECT_EQ(call("get_provider_accounts", Json{{"binary", fake_agent()}}).value()["accounts"][0]["provider"], "openai");
  struct Case {
    const char* name;
    const char* value;
    std::string error;
  } cases[] = {
      {"FAKE_USAGE_EXIT", "2", "Vund usage encerrou com o código Some(2)"},
      {"FAKE_USAGE_DOC", " ", "o Vund devolveu as contas em formato inválido"},
      {"FAKE_USAGE_BIG", "17000000",
       "não foi possível consultar as contas do Vund: a saída do comando passou de 16 MB"},
  };
  for (const auto& c : cases) {
    set_env(c.name, c.value);
    EXPECT_EQ(call("get_provider_accounts", Json{{"binary", fake_agent()}}).error(), c.error) << c.name;
    // Blanked again so that the next case fails for its own reason.
    set_env(c.name, "");
  }
  // Called before the 30 second sleep so the test need not wait out the real limit; the message is
  // still expected to name 20 seconds.
  short_limits();
  set_env("FAKE_USAGE_SLEEP", "30");
  EXPECT_EQ(call("get_provider_accounts", Json{{"binary", fake_agent()}}).error(),
            "não foi possível consultar as contas do Vund: o comando excedeu 20 segundos");
}

TEST_F(AccountsTest, WhatTheListLeftInItsGroupEndsWithIt) {
  const auto pid_file = root() / "left.pid";
  set_env("FAKE_USAGE_LEFT_PID_FILE", pid_file.string());
  ASSERT_TRUE(call("get_provider_accounts", Json{{"binary", fake_agent()}}));
  const auto left = tarvo::testing::pids_in(pid_file);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(tarvo::testing::gone_soon(left[0])) << "the list's sleep outlived it";
  // Reached even when the check above fails, so a failing run leaves no process behind; the signal
  // is skipped once the process is gone.
  if (!tarvo::testing::process_gone(left[0])) ::kill(left[0], SIGKILL);
}

}  // namespace
}  // namespace tarvo::provider_accounts
