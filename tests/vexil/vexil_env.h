// The code-map commands under test: a registry of the module's commands,
// events recorded, the fake node (tests/fixtures/vexil/node) copied into a
// PATH folder of the test's own, its runs logged, and the engine published
// with the stand-in scripts of tests/fixtures/vexil-overlay.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diagram/node.h"
#include "registry/registry.h"
#include "support/json.h"
#include "testlib/invoke_script.h"
#include "testlib/test_env.h"
#include "vexil/commands.h"

namespace tarvo::vexil {

class VexilTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    app_ = tarvo::testing::test_context(&events_);
    node_dir_ = root() / "nodebin";
    install_node(node_dir_);
    set_path(node_dir_.string() + ":/usr/bin:/bin");
    set_env("FAKE_NODE_LOG", log_file().string());
    set_env("TARVO_TEST_VEXIL_ENGINE_OVERLAY", (tarvo::testing::fixtures_dir() / "vexil-overlay").string());
    // The fake node is a Python script: a loaded machine may take more than
    // the probe's 2 seconds to start it.
    set_env("TARVO_TEST_NODE_PROBE_MS", "20000");
  }

  // A copy of the fake node (never a link) at dir/node.
  static void install_node(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(tarvo::testing::fixtures_dir() / "vexil" / "node", dir / "node",
                               std::filesystem::copy_options::overwrite_existing);
  }

  std::filesystem::path log_file() const { return root() / "node.log"; }

  // Every run of the fake node (argv, cwd, input) but the version probes.
  std::vector<Json> node_runs() const {
    std::vector<Json> runs;
    std::ifstream in(log_file());
    for (std::string line; std::getline(in, line);) runs.push_back(Json::parse(line));
    return runs;
  }

  // What the fake plays for the next runs whose arguments hold `when`.
  void play(const Json& steps, const std::string& when = ".mjs") {
    set_env("FAKE_NODE_PLAY", steps.dump());
    set_env("FAKE_NODE_PLAY_IF", when);
  }

  // One second of the code map's limits lasts `ms`.
  void short_seconds(int ms) { set_env("TARVO_TEST_VEXIL_SECOND_MS", std::to_string(ms)); }

  // A drawn map in the project: a marker and a non-empty page.
  void make_map(const std::filesystem::path& project) {
    std::filesystem::create_directories(project / ".tarvo/orvix/.cache");
    write_file(project / ".tarvo/orvix/index.html", "<!doctype html>");
  }

  // The committed links that lead a project's map folder out: `.tarvo`
  // itself, or `.tarvo/orvix`.
  static constexpr const char* kLinkedFolders[] = {".tarvo", ".tarvo/orvix"};

  // A fresh project named `name` under the test's folder whose `linked`
  // (one of kLinkedFolders) is a link to `outside`, made here empty.
  std::filesystem::path project_linking(const std::string& name, const std::string& linked,
                                        const std::filesystem::path& outside) const {
    const auto project = root() / name;
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories((project / linked).parent_path());
    std::filesystem::create_symlink(outside, project / linked);
    return project;
  }

  // The error text of a call, or a note that it succeeded.
  template <class T>
  static std::string error_of(const Result<T>& result) {
    return result ? std::string("(succeeded)") : result.error();
  }

  static bool is_empty(const std::filesystem::path& dir) { return std::filesystem::is_empty(dir); }

  // Every path under `dir`, sorted.
  static std::vector<std::string> listing(const std::filesystem::path& dir) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  Result<Json> call(std::string_view name, Json args) {
    return registry_.invoke(name, std::move(args), AppHandle(app_));
  }

  // The same call through tarvo-invoke, in this test's environment.
  Result<Json> invoke(std::string_view name, const Json& args) {
    return tarvo::testing::invoke_command(std::string(name), args);
  }

  Json project_args() const { return Json{{"projectPath", project_dir().string()}}; }

  tarvo::testing::EventRecorder events_;
  std::shared_ptr<AppContext> app_;
  std::filesystem::path node_dir_;
  Registry registry_ = tarvo::testing::registry_of(commands());
};

}  // namespace tarvo::vexil
