// Shared set-up of the agent runtime tests: a temporary environment, the
// fake agent, an application handle whose events are recorded, and a
// registry over the runtime's own commands.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "support/json.h"
#include "testlib/test_env.h"
#include "vund/commands.h"
#include "vund/session/state.h"

namespace tarvo::vund::testing {

namespace stdfs = std::filesystem;
using tarvo::testing::EventRecorder;
using tarvo::testing::fixture_bin;
using tarvo::testing::RecordedEvent;

class VundTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    for (const char* name : {"VUND_BINARY", "LOCALAPPDATA", "USERPROFILE", "RTK_DISABLED", "FAKE_VUND_RPC_SILENT"}) {
      unset_env(name);
    }
    // Only system folders: no fake agent or RTK unless a test puts them there.
    set_path("/usr/local/bin:/usr/bin:/bin");
    set_env("FAKE_VUND_LOG_DIR", log_dir().string());
    context_ = tarvo::testing::test_context(recorder_.get());
    state_ = std::make_shared<session::VundProcessState>();
    context_->states.manage(state_);
    app_ = AppHandle(context_);
    registry_ = std::make_unique<Registry>(tarvo::testing::registry_of(commands()));
  }

  void TearDown() override {
    // Releasing the state kills every agent still registered.
    context_->states.manage(std::shared_ptr<session::VundProcessState>());
    state_.reset();
    TempEnvTest::TearDown();
  }

  void unset_env(const char* name) {
    set_env(name, "");  // remembered for restoring
    unsetenv(name);
  }

  stdfs::path log_dir() const { return root() / "log"; }

  // An agent that is a script started through `#!/usr/bin/env
  // agent-interpreter`, with a relative entry first on the search path: from
  // our folder (ours_dir(), which the caller makes current) it finds no
  // interpreter, from the project it finds the project's namesake, which
  // leaves project_interpreter_ran() behind. Both run the fake agent.
  stdfs::path agent_behind_env_launcher() {
    stdfs::create_directories(ours_dir());
    const std::string run_fake = "shift\nexec '" + fake_agent().string() + "' \"$@\"\n";
    write_script(root() / "tools" / "agent-interpreter", "#!/bin/sh\n" + run_fake);
    write_script(project() / "bin" / "agent-interpreter",
                 "#!/bin/sh\ntouch '" + project_interpreter_ran().string() + "'\n" + run_fake);
    write_script(root() / "agent", "#!/usr/bin/env agent-interpreter\n");
    set_path("bin:" + (root() / "tools").string() + ":/usr/local/bin:/usr/bin:/bin");
    return root() / "agent";
  }
  // A version manager's shims folder `shims` on the search path, holding
  // `node` and, with `agent_shim`, `vund` (the answer is then the bare name;
  // else an agent script `#!/usr/bin/env node`). Like asdf's, a shim picks
  // its program by the .tool-versions of the folder it starts in or above:
  // `nodejs path:<dir>` runs <dir>/bin/<name>, anything else the user's own
  // install (<root>/installs/bin). The project names its vm/, whose programs
  // leave project_interpreter_ran() behind. Every node runs the fake agent
  // past the script it is given, and `node -e ...` prints its own path.
  std::string agent_behind_shims(const stdfs::path& shims, bool agent_shim) {
    stdfs::create_directories(ours_dir());
    const std::string pick = tarvo::testing::version_shim(root() / "installs" / "bin");
    const std::string node = "if [ \"$1\" = -e ]; then printf %s \"$0\"; exit 0; fi\nshift\nexec '" +
                             fake_agent().string() + "' \"$@\"\n";
    const std::string mark = "touch '" + project_interpreter_ran().string() + "'\n";
    write_script(shims / "node", pick);
    write_script(root() / "installs" / "bin" / "node", "#!/bin/sh\n" + node);
    write_script(project() / "vm" / "bin" / "node", "#!/bin/sh\n" + mark + node);
    write_file(project() / ".tool-versions", "nodejs path:./vm\n");
    set_path(shims.string() + ":/usr/local/bin:/usr/bin:/bin");
    if (!agent_shim) {
      write_script(root() / "agent" / "vund", "#!/usr/bin/env node\n");
      return (root() / "agent" / "vund").string();
    }
    write_script(shims / "vund", pick);
    write_script(root() / "installs" / "bin" / "vund", "#!/usr/bin/env node\n");
    write_script(project() / "vm" / "bin" / "vund", "#!/bin/sh\n" + mark + "exec '" + fake_agent().string() + "' \"$@\"\n");
    return "vund";
  }
  stdfs::path ours_dir() const { return root() / "ours"; }
  stdfs::path project_interpreter_ran() const { return root() / "project-interpreter-ran"; }
  stdfs::path project() const { return project_dir(); }
  stdfs::path fake_agent() const { return fixture_bin() / "vund"; }
  stdfs::path extensions_dir() const { return context_->paths.app_data / "extensions"; }
  EventRecorder& events() { return *recorder_; }
  session::VundProcessInner& inner() { return *state_->inner; }

  // Dispatches one command and waits for its answer.
  Answer call(std::string_view name, Json args) {
    auto answer = tarvo::testing::dispatch_and_wait(*registry_, name, std::move(args), app_);
    EXPECT_TRUE(answer) << name << ": not handled or no answer";
    return answer ? *answer : Answer{false, "not handled"};
  }

  // The request of a chat start with the fake agent named explicitly.
  Json start_request(Json extra = Json::object()) const {
    Json request = {{"cwd", project().string()}, {"binary", fake_agent().string()}};
    for (auto it = extra.begin(); it != extra.end(); ++it) request[it.key()] = it.value();
    return Json{{"request", request}};
  }

  // Waits until an event named `event` satisfies `pred`.
  bool wait_event(const std::string& event, const std::function<bool(const Json&)>& pred = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return events().wait_for(
        [&](const std::vector<RecordedEvent>& all) {
          for (const auto& e : all) {
            if (e.event == event && (!pred || pred(e.payload))) return true;
          }
          return false;
        },
        timeout);
  }

  bool wait_status(const std::string& status, uint64_t generation = 1,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return wait_event(
        "vund://status",
        [&](const Json& p) { return p["status"] == status && p["runtimeGeneration"] == generation; }, timeout);
  }
  // For checks that something does not happen: a short look.
  bool no_status(const std::string& status, uint64_t generation = 1) {
    return !wait_status(status, generation, std::chrono::milliseconds(500));
  }

  std::vector<Json> payloads(const std::string& event) {
    std::vector<Json> out;
    for (const auto& e : events().named(event)) out.push_back(e.payload);
    return out;
  }

  // Lines the fake agent read on its stdin.
  std::vector<std::string> agent_stdin() { return lines_of(log_dir() / "stdin.jsonl"); }
  // The argv/cwd/env records of every run of the fake agent.
  std::vector<Json> agent_calls() {
    std::vector<Json> out;
    for (const auto& line : lines_of(log_dir() / "calls.jsonl")) out.push_back(Json::parse(line));
    return out;
  }

  std::vector<std::string> lines_of(const stdfs::path& path) {
    std::vector<std::string> out;
    std::string text = read_file(path);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }

  // Waits until the agent has read a line satisfying `pred`.
  bool wait_agent_stdin(const std::function<bool(const std::string&)>& pred) {
    return tarvo::testing::eventually([&] {
      for (const auto& line : agent_stdin()) {
        if (pred(line)) return true;
      }
      return false;
    });
  }

  std::shared_ptr<EventRecorder> recorder_ = std::make_shared<EventRecorder>();
  std::shared_ptr<AppContext> context_;
  std::shared_ptr<session::VundProcessState> state_;
  AppHandle app_;
  std::unique_ptr<Registry> registry_;
};

}  // namespace tarvo::vund::testing
