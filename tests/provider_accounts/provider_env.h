// The provider commands under test: a registry of the module's commands with
// its two shared states, the fake agent and the fake `ollama` of
// tests/fixtures/provider_accounts.
#pragma once

#include <gtest/gtest.h>

#include "provider_accounts/commands.h"
#include "provider_accounts/login.h"
#include "provider_accounts/usage.h"
#include "registry/registry.h"
#include "testlib/test_env.h"

namespace tarvo::provider_accounts {

class ProviderTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    app_ = tarvo::testing::test_context();
    app_->states.manage(std::make_shared<UsageState>());
    app_->states.manage(std::make_shared<ProviderLoginState>());
  }

  // Makes one second of the children's limits last 100 ms, for the cases
  // that run into them (a fake that sleeps 30 s).
  void short_limits() { set_env("TARVO_TEST_PROVIDER_SECOND_MS", "100"); }

  static std::string fake_agent() { return (tarvo::testing::fixtures_dir() / "provider_accounts" / "vund").string(); }
  void with_fake_ollama() { prepend_path(tarvo::testing::fixtures_dir() / "provider_accounts"); }

  Result<Json> call(std::string_view name, Json args) { return registry_.invoke(name, std::move(args), AppHandle(app_)); }

  Registry registry_ = tarvo::testing::registry_of(commands());
  std::shared_ptr<AppContext> app_;
};

}  // namespace tarvo::provider_accounts
