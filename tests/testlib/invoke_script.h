// One `tarvo-invoke --script` process, driven the way the window drives the
// registry: calls go in as JSON lines; answers and events come back as they
// arrive, and every line is kept.
//
//   InvokeScript script;
//   const int id = script.call("get_x", Json{{"projectPath", dir}});
//   EXPECT_EQ(script.answer(id)["ok"], …);
//   auto done = script.event("x://progress", [](const Json& p) { return p["stage"] == "done"; });
//
// Lines are read two ways: next() (and until_answer) hands them out once
// each in order; answer, event and events look through every line so far.
//
// The one-call forms run a process to its end, for a test that asks one
// thing of the program or looks at its exit, standard error or input:
//
//   const Json record = invoke_command("create_project", args).value();
//   auto out = invoke_run({.args = {"--script"}, .input = lines});
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/process.h"
#include "support/result.h"

namespace tarvo::testing {

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// tarvo-invoke started with `args` after the program, in a process group of
// its own, with `env` changing the test's environment; what its streams are
// is the spawn's (standard input defaults to nothing).
struct InvokeStart {
  std::vector<std::string> args;
  EnvChanges env{};
  process::Stdio in = process::Stdio::null;
  process::Stdio out = process::Stdio::pipe;
  process::Stdio err = process::Stdio::pipe;
};
// The process running; a start that fails fails the test.
std::optional<process::Child> invoke_start(InvokeStart start);

// One run to its end, `input` written to its standard input when given.
struct InvokeRun {
  std::vector<std::string> args;
  EnvChanges env{};
  std::optional<std::string> input{};
  std::chrono::seconds deadline{60};
};
// Its output; a run that could not be made fails the test and answers an
// empty output (no exit code).
process::RunOutput invoke_run(InvokeRun run);

// One command to its end, its events written to `events`: its answer read
// as JSON, or its error output without the line end.
struct InvokeCall {
  EnvChanges env{};
  std::string events = "/dev/null";
  std::chrono::seconds deadline{60};
};
Result<Json> invoke_command(const std::string& name, const Json& args, InvokeCall call = {});

// The programs started together, each with its arguments, and waited for:
// the error output of each that failed.
std::vector<std::string> invoke_together(const std::vector<std::vector<std::string>>& args_each);

// The answers in a --script run's output to calls numbered 0 … count - 1,
// each without its id; other lines are left out.
std::vector<Json> answers_by_id(std::string_view output, size_t count);

class InvokeScript {
 public:
  struct Options {
    std::vector<std::string> args;  // before --script (--wait-ms …)
    EnvChanges env;  // changes to the test's environment
    std::chrono::milliseconds wait{std::chrono::seconds(20)};  // the longest wait for one line
  };

  explicit InvokeScript(Options options);
  InvokeScript() : InvokeScript(Options{}) {}
  // Ends the input; the process (and its group) is killed if still running.
  ~InvokeScript();
  InvokeScript(const InvokeScript&) = delete;
  InvokeScript& operator=(const InvokeScript&) = delete;

  void send(const Json& line);
  // A call with the id given (a number or a text), or numbered 1, 2, …
  // (the id is answered).
  void call(const Json& id, const std::string& cmd, const Json& args);
  int call(const std::string& cmd, Json args);

  // The next line not handed out yet; null when none comes within the wait.
  Json next();
  // Lines from next() up to and including the answer to `id`, leaving out
  // those `skip` names.
  std::vector<Json> until_answer(int id, const std::function<bool(const Json&)>& skip = {});

  // The answer to `id`: {"id":…,"ok":…} or {"id":…,"error":…};
  // {"timeout":id} when it does not come.
  Json answer(const Json& id);
  // The payload of the first event named `name` that satisfies `pred`.
  std::optional<Json> event(const std::string& name, const std::function<bool(const Json&)>& pred = {});
  // The payloads of the events named `name` read so far.
  std::vector<Json> events(const std::string& name) const;
  const std::vector<Json>& lines() const { return lines_; }

  // Ends the input and reads until the process closes its output (each
  // read waiting at most 20 s).
  void close_and_drain();
  // close_and_drain, then the process's exit status.
  process::ExitStatus finish();
  // Sends `sig` to the process (nothing once it has been reaped).
  void signal(int sig);

 private:
  std::optional<Json> wait_for(const std::function<bool(const Json&)>& pred);
  // Reads what is available, waiting at most `timeout`; false at the end.
  bool read_more(std::chrono::milliseconds timeout);

  std::chrono::milliseconds wait_;
  std::optional<process::Child> child_;
  Fd in_, out_;
  std::string pending_;
  std::vector<Json> lines_;
  size_t handed_out_ = 0;
  int last_id_ = 0;
};

}  // namespace tarvo::testing
