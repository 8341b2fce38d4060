// The quality commands under test: a registry of the module's commands, the
// fake npm and the fake virtual environment of tests/fixtures/quality, and
// calls through a tarvo-invoke process where the window's path matters.
#pragma once

#include <gtest/gtest.h>

#include "quality/commands.h"
#include "registry/registry.h"
#include "testlib/invoke_script.h"
#include "testlib/test_env.h"

namespace tarvo::quality {

class QualityTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    app_ = tarvo::testing::test_context();
  }

  static std::filesystem::path fixtures() { return tarvo::testing::fixtures_dir() / "quality"; }
  static std::string fake_python() { return (fixtures() / "venv" / "bin" / "python").string(); }
  void with_fake_npm() { prepend_path(fixtures()); }
  // Makes one second of the limits last `ms` milliseconds.
  void short_seconds(int ms) { set_env("TARVO_TEST_QUALITY_SECOND_MS", std::to_string(ms)); }

  void write_scripts(const Json& scripts) { write_file(project_dir() / "package.json", Json{{"scripts", scripts}}.dump()); }

  Result<Json> call(std::string_view name, Json request) {
    return registry_.invoke(name, Json{{"request", std::move(request)}}, AppHandle(app_));
  }

  // One call through a tarvo-invoke process of its own, as the window makes it.
  Result<Json> invoke(const std::string& name, const Json& request) {
    return tarvo::testing::invoke_command(name, Json{{"request", request}});
  }

  Json project_request() const { return Json{{"projectPath", project_dir().string()}}; }

  Registry registry_ = tarvo::testing::registry_of(commands());
  std::shared_ptr<AppContext> app_;
};

}  // namespace tarvo::quality
