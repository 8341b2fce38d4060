// Shared set-up of the pipeline tests: a temporary environment, the fake
// agent answering `config path` with <root>/agent (so the user scope is
// <root>/agent/pipelines), a registry over the pipeline commands, a small
// valid program and a call through a tarvo-invoke process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pipelines/commands.h"
#include "registry/registry.h"
#include "support/json.h"
#include "testlib/invoke_script.h"
#include "testlib/test_env.h"

namespace tarvo::pipelines::testing {

namespace stdfs = std::filesystem;
using tarvo::testing::fixture_bin;

class PipelinesTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    for (const char* name : {"VUND_BINARY", "FAKE_VUND_CONFIG_PATH_TEXT", "FAKE_VUND_CONFIG_FAIL"}) {
      set_env(name, "");
      unsetenv(name);
    }
    set_path("/usr/local/bin:/usr/bin:/bin");
    set_env("FAKE_VUND_CONFIG_DIR", agent_dir().string());
    context_ = tarvo::testing::test_context();
  }

  stdfs::path agent_dir() const { return root() / "agent"; }
  stdfs::path user_scope() const { return agent_dir() / "pipelines"; }
  stdfs::path project_scope() const { return project_dir() / ".vund" / "pipelines"; }
  std::string binary() const { return (fixture_bin() / "vund").string(); }

  static Json program_doc(const std::string& id, const std::string& name = "Programa") {
    return Json{{"id", id},
                {"name", name},
                {"description", "Um programa"},
                {"limits", {{"maxCycles", 2}, {"maxDurationSeconds", 120}, {"maxDelegations", 0}}},
                {"steps", {{{"id", "one"}, {"promptTemplate", "Faça {{objective}}"}}}}};
  }

  Json scoped(Json extra = Json::object(), const std::string& scope = "project") {
    Json request = {{"binary", binary()}, {"scope", scope}, {"projectPath", project_dir().string()}};
    for (auto& [key, value] : extra.items()) request[key] = value;
    return request;
  }

  Result<Json> call(std::string_view name, Json request) {
    return registry_.invoke(name, Json{{"request", std::move(request)}}, AppHandle(context_));
  }

  // One call through a tarvo-invoke process of its own, as the window
  // would make it.
  Result<Json> invoke(const std::string& name, const Json& request) {
    return tarvo::testing::invoke_command(name, Json{{"request", request}});
  }

  Registry registry_ = tarvo::testing::registry_of(commands());
  std::shared_ptr<AppContext> context_;
};

}  // namespace tarvo::pipelines::testing
