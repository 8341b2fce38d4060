// Shared set-up of the Graphify tests: a temporary environment whose PATH
// holds the fake uv.exe of tests/fixtures/graphify first, and tarvo-invoke
// driven as the window's registry, one call or a script session.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/process.h"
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
  Invoked invoke(const std::string& name, const Json& args,
                 std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    process::RunOptions run;
    run.spawn.env = std::move(env);
    run.spawn.argv = {tarvo::testing::invoke_binary().string(), "--events", (root() / "events.jsonl").string(), name,
                      args.dump()};
    auto out = process::run_bounded(run, process::deadline_in(std::chrono::seconds(60)));
    EXPECT_TRUE(out) << (out ? "" : out.error());
    if (!out) return {};
    if (out->status.code == 0) return {json::parse_json(out->out).value(), ""};
    std::string error = out->err;
    if (error.ends_with('\n')) error.pop_back();
    return {std::nullopt, error};
  }
  Json status() { return invoke("get_graphify_status", project()).value.value_or(Json()); }
};

// tarvo-invoke --script, fed one line at a time.
class Session {
 public:
  Session() {
    process::SpawnOptions spawn;
    spawn.argv = {tarvo::testing::invoke_binary().string(), "--wait-ms", "60000", "--script"};
    spawn.stdin_mode = process::Stdio::pipe;
    spawn.stderr_mode = process::Stdio::inherit;
    child_ = std::make_unique<process::Child>(process::Child::spawn(spawn).value());
    in_ = child_->take_stdin();
    out_ = child_->take_stdout();
  }
  ~Session() {
    in_.reset();
    child_->kill();
    child_->wait();
  }

  void call(int id, const std::string& cmd, const Json& args) {
    const std::string text = Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    ASSERT_EQ(::write(in_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The next output line as JSON; null after 120 s without one (a busy
  // machine may hold a sanitized build that long).
  Json next() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return json::parse_json(line).value_or(Json(line));
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{out_.get(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return Json();
      char buf[4096];
      const ssize_t n = ::read(out_.get(), buf, sizeof buf);
      if (n <= 0) return Json();
      pending_.append(buf, static_cast<size_t>(n));
    }
  }

  // The Graphify progress events and answers up to and including the
  // answer to `id`.
  std::vector<Json> until_answer(int id) {
    std::vector<Json> lines;
    for (Json line = next(); !line.is_null(); line = next()) {
      if (line.contains("event") && line["event"] != "tarvo://graphify-progress") continue;
      lines.push_back(line);
      if (line.contains("id") && line["id"] == id) break;
    }
    return lines;
  }
  // Lines until a progress event of `stage` arrives (included).
  std::vector<Json> until_stage(const std::string& stage) {
    std::vector<Json> lines;
    for (Json line = next(); !line.is_null(); line = next()) {
      if (line.contains("event") && line["event"] != "tarvo://graphify-progress") continue;
      lines.push_back(line);
      if (line.contains("event") && line["payload"]["stage"] == stage) break;
    }
    return lines;
  }

 private:
  std::unique_ptr<process::Child> child_;
  Fd in_, out_;
  std::string pending_;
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
