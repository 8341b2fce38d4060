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
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/process.h"

namespace tarvo::testing {

class InvokeScript {
 public:
  struct Options {
    std::vector<std::string> args;  // before --script (--wait-ms …)
    std::vector<std::pair<std::string, std::optional<std::string>>> env;  // changes to the test's environment
    std::chrono::milliseconds wait{std::chrono::seconds(20)};  // the longest wait for one line
  };

  explicit InvokeScript(Options options);
  InvokeScript() : InvokeScript(Options{}) {}
  // Ends the input; the process (and its group) is killed if still running.
  ~InvokeScript();
  InvokeScript(const InvokeScript&) = delete;
  InvokeScript& operator=(const InvokeScript&) = delete;

  void send(const Json& line);
  // A call with the id given, or numbered 1, 2, … (the id is answered).
  void call(int id, const std::string& cmd, const Json& args);
  int call(const std::string& cmd, Json args);

  // The next line not handed out yet; null when none comes within the wait.
  Json next();
  // Lines from next() up to and including the answer to `id`, leaving out
  // those `skip` names.
  std::vector<Json> until_answer(int id, const std::function<bool(const Json&)>& skip = {});

  // The answer to `id`: {"id":…,"ok":…} or {"id":…,"error":…};
  // {"timeout":id} when it does not come.
  Json answer(int id);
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
