// Shared set-up of the Graphify tests: a temporary environment whose PATH
// holds the fake uv.exe of tests/fixtures/graphify first, and tarvo-invoke
// driven as the window's registry, one call or a script session.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/process.h"
#include "testlib/invoke_script.h"
#include "testlib/test_env.h"

namespace tarvo::graphify::testing {

namespace stdfs = std::filesystem;

inline stdfs::path fake_uv_dir() { return tarvo::testing::fixtures_dir() / "graphify"; }

struct Invoked {
  std::optional<Json> value;  // the answer, or
  std::string error;          // the error text
};

class GraphifyTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    for (const char* name : {"USERPROFILE", "LOCALAPPDATA"}) unset_env(name);
    set_path(fake_uv_dir().string() + ":/usr/bin:/bin");
    // uv's 2 s probe would measure the fake's Python start-up on a busy
    // machine; the cases about the limit set their own.
    set_env("TARVO_TEST_GRAPHIFY_PROBE_MS", "15000");
  }

  void unset_env(const char* name) {
    set_env(name, "");  // remembered for restoring
    ::unsetenv(name);
  }

  stdfs::path graph() const { return project_dir() / "graphify-out" / "graph.json"; }
  stdfs::path record() const { return project_dir() / "graphify-out" / "tarvo-integration.json"; }
  Json project() const { return Json{{"projectPath", project_dir().string()}}; }

  // One call through tarvo-invoke; events go to a file nobody reads.
  Invoked invoke(const std::string& name, const Json& args, tarvo::testing::EnvChanges env = {}) {
    auto answer =
        tarvo::testing::invoke_command(name, args, {.env = std::move(env), .events = (root() / "events.jsonl").string()});
    if (!answer) return {std::nullopt, answer.error()};
    return {std::move(*answer), ""};
  }
  Json status() { return invoke("get_graphify_status", project()).value.value_or(Json()); }
};

// tarvo-invoke --script, read line by line; the Graphify progress events
// and the answers are what the cases look at.
class Session : public tarvo::testing::InvokeScript {
 public:
  // A busy machine may hold a sanitized build 120 s without a line.
  Session() : InvokeScript({.args = {"--wait-ms", "60000"}, .env = {}, .wait = std::chrono::seconds(120)}) {}

  // The progress events and answers up to and including the answer to `id`.
  std::vector<Json> until_answer(int id) { return InvokeScript::until_answer(id, other_event); }
  // Lines until a progress event of `stage` arrives (included).
  std::vector<Json> until_stage(const std::string& stage) {
    std::vector<Json> lines;
    for (Json line = next(); !line.is_null(); line = next()) {
      if (other_event(line)) continue;
      lines.push_back(line);
      if (line.contains("event") && line["payload"]["stage"] == stage) break;
    }
    return lines;
  }

 private:
  static bool other_event(const Json& line) {
    return line.contains("event") && line["event"] != "tarvo://graphify-progress";
  }
};

inline std::vector<Json> events_in(const std::vector<Json>& lines) {
  std::vector<Json> out;
  for (const auto& line : lines) {
    if (line.contains("event")) out.push_back(line["payload"]);
  }
  return out;
}

inline Json answer_in(const std::vector<Json>& lines) { return lines.empty() ? Json() : lines.back(); }

}  // namespace tarvo::graphify::testing
