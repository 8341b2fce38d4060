// The integration commands under test: a registry of the module's commands,
// the fakes of rtk, uv, ai-memory and winget of tests/fixtures/bin first on
// PATH, and every agent-folder variable cleared, so HOME (the test's own)
// decides where the agent folder lies.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "optional_integrations/commands.h"
#include "registry/registry.h"
#include "testlib/test_env.h"

namespace tarvo::optional_integrations {

namespace stdfs = std::filesystem;

// A request id in the canonical form the commands accept.
inline const std::string kRequestId = "6f1c3b2e-2b1a-4c5d-9e8f-0a1b2c3d4e5f";

class IntegrationsTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    for (const char* name : kAgentVariables) {
      const char* old = std::getenv(name);
      cleared_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
    set_path(tarvo::testing::fixture_bin().string() + ":/usr/bin:/bin");
    app_ = tarvo::testing::test_context(&events_);
  }
  void TearDown() override {
    for (const auto& [name, value] : cleared_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
    }
    TempEnvTest::TearDown();
  }

  // A PATH holding only the system folders and `dir` (no fakes).
  void path_without_fakes(const stdfs::path& dir) { set_path(dir.string() + ":/usr/bin:/bin"); }

  stdfs::path agent() const { return home() / ".vund" / "agent"; }
  stdfs::path extensions() const { return agent() / "extensions"; }
  stdfs::path rtk_ts() const { return extensions() / "rtk.ts"; }

  Result<Json> call(std::string_view name, Json args = Json::object()) {
    return registry_.invoke(name, std::move(args), AppHandle(app_));
  }

  static constexpr const char* kAgentVariables[] = {"VUND_PROFILE",
                                                    "ZEVO_PROFILE",
                                                    "ZEVO_CONFIG_DIR",
                                                    "ZEVO_CODING_AGENT_DIR",
                                                    "USERPROFILE",
                                                    "LOCALAPPDATA",
                                                    "TARVO_TEST_INTEGRATION_FAULT"};
  tarvo::testing::EventRecorder events_;
  Registry registry_ = tarvo::testing::registry_of(commands());
  std::shared_ptr<AppContext> app_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> cleared_;
};

}  // namespace tarvo::optional_integrations
