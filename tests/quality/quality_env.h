// The quality commands under test: a registry of the module's commands, the
// fake npm and the fake virtual environment of tests/fixtures/quality, and
// calls through a tarvo-invoke process where the window's path matters.
#pragma once

#include <gtest/gtest.h>

#include "quality/commands.h"
#include "registry/registry.h"
#include "support/process.h"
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
    process::RunOptions options;
    options.spawn.argv = {tarvo::testing::invoke_binary().string(), "--events", "/dev/null", name, Json{{"request", request}}.dump()};
    auto run = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
    if (!run) return fail(run.error());
    if (run->status.code != 0) return fail(run->err.ends_with('\n') ? run->err.substr(0, run->err.size() - 1) : run->err);
    return Json::parse(run->out);
  }

  Json project_request() const { return Json{{"projectPath", project_dir().string()}}; }

  Registry registry_ = tarvo::testing::registry_of(commands());
  std::shared_ptr<AppContext> app_;
};

}  // namespace tarvo::quality
