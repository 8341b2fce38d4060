/*
 * Runs the tarvo-invoke program for tests, either as single runs gathered to their end or as a
 * `--script` process spoken to through pipes. In the script form, send() writes one JSON line to
 * the input, and read_more() is the one place that takes bytes from the output, cutting them into
 * lines_. next() moves a cursor over lines_, while wait_for() scans it from the start, so neither
 * hides a line from the other. Nothing reads in the background: output is collected only while a
 * caller waits or drains.
 */
#include "testlib/invoke_script.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <iterator>

#include "testlib/test_env.h"

namespace tarvo::testing {

namespace {

process::SpawnOptions spawn_options(std::vector<std::string> args, EnvChanges env) {
  process::SpawnOptions spawn;
  spawn.argv = {invoke_binary().string()};
  spawn.argv.insert(spawn.argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  spawn.env = std::move(env);
  spawn.new_process_group = true;
  return spawn;
}

// Strips every trailing newline, so "bad\n\n" becomes "bad"; newlines inside the text stay.
std::string without_line_end(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string read_to_end(Fd fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

}  // namespace

std::optional<process::Child> invoke_start(InvokeStart start) {
  process::SpawnOptions spawn = spawn_options(std::move(start.args), std::move(start.env));
  spawn.stdin_mode = start.in;
  spawn.stdout_mode = start.out;
  spawn.stderr_mode = start.err;
  auto spawned = process::Child::spawn(spawn);
  EXPECT_TRUE(spawned) << spawned.error();
  // EXPECT_TRUE records the failure but does not return, so this check keeps the dereference below
  // from running on an error.
  if (!spawned) return std::nullopt;
  return std::move(*spawned);
}

process::RunOutput invoke_run(InvokeRun run) {
  process::RunOptions options;
  options.spawn = spawn_options(std::move(run.args), std::move(run.env));
  options.stdin_data = std::move(run.input);
  auto out = process::run_bounded(options, process::deadline_in(run.deadline));
  EXPECT_TRUE(out) << (out ? "" : out.error());
  return out ? std::move(*out) : process::RunOutput{};
}

Result<Json> invoke_command(const std::string& name, const Json& args, InvokeCall call) {
  const auto out = invoke_run({.args = {"--events", std::move(call.events), name, args.dump()},
                               .env = std::move(call.env),
                               .input = std::nullopt,
                               .deadline = call.deadline});
  // The exit status is looked at before the output, so whatever a failing run printed is never
  // parsed as an answer.
  if (!out.status.success()) return fail(out.err.empty() ? "(no error output)" : without_line_end(out.err));
  auto answer = json::parse_json(out.out);
  if (!answer) return fail("not JSON: " + out.out);
  return std::move(*answer);
}

std::vector<std::string> invoke_together(const std::vector<std::vector<std::string>>& args_each) {
  std::vector<process::Child> running;
  // All processes are started before any is waited for, which is what lets them overlap. One that
  // fails to start fails the test in invoke_start() and adds nothing to the result.
  for (const auto& args : args_each) {
    if (auto child = invoke_start({.args = args, .env = {}, .out = process::Stdio::null})) {
      running.push_back(std::move(*child));
    }
  }
  std::vector<std::string> failures;
  for (auto& child : running) {
    // Read to the end before wait(): a child blocked on a full error pipe would never exit.
    std::string err = read_to_end(child.take_stderr());
    if (!child.wait().success()) failures.push_back(std::move(err));
  }
  return failures;
}

// Slots with no answer stay null, and a repeated id keeps the last one. With count 2, the lines
// {"id":1,"ok":5} and {"event":"x"} give null, then {"ok":5}.
std::vector<Json> answers_by_id(std::string_view output, size_t count) {
  std::vector<Json> answers(count);
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // A last line without a newline still counts; start then passes the size and ends the loop.
    if (end == std::string_view::npos) end = output.size();
    auto line = json::parse_json(output.substr(start, end - start));
    start = end + 1;
    if (!line || !line->contains("id") || !(*line)["id"].is_number_unsigned()) continue;
    const size_t id = (*line)["id"].get<size_t>();
    if (id >= count) continue;
    line->erase("id");
    answers[id] = std::move(*line);
  }
  return answers;
}

InvokeScript::InvokeScript(Options options) : wait_(options.wait) {
  options.args.push_back("--script");
  auto child = invoke_start({.args = std::move(options.args),
                             .env = std::move(options.env),
                             .in = process::Stdio::pipe,
                             .out = process::Stdio::pipe,
                             .err = process::Stdio::inherit});
  // The descriptors stay empty after a failed start, so read_more() returns false and next() gives
  // null at once.
  if (!child) return;
  child_.emplace(std::move(*child));
  in_ = child_->take_stdin();
  out_ = child_->take_stdout();
}

InvokeScript::~InvokeScript() { in_.reset(); }

void InvokeScript::send(const Json& line) {
  const std::string text = line.dump() + "\n";
  // The assertion returns from send() alone, so call() still hands back its id after a failed
  // write.
  ASSERT_EQ(::write(in_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void InvokeScript::call(const Json& id, const std::string& cmd, const Json& args) {
  send(Json{{"id", id}, {"cmd", cmd}, {"args", args}});
}

// Ids given to the other overload do not move this counter, so a test mixing both must keep its
// own ids clear of 1, 2, ….
int InvokeScript::call(const std::string& cmd, Json args) {
  const int id = ++last_id_;
  call(id, cmd, args);
  return id;
}

Json InvokeScript::next() {
  // Fixed once, so output arriving in pieces does not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + wait_;
  while (handed_out_ == lines_.size()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_more(left)) return Json();
  }
  return lines_[handed_out_++];
}

std::vector<Json> InvokeScript::until_answer(int id, const std::function<bool(const Json&)>& skip) {
  std::vector<Json> lines;
  for (Json line = next(); !line.is_null(); line = next()) {
    // Tested before the id, so an answer that `skip` accepts does not end the loop.
    if (skip && skip(line)) continue;
    lines.push_back(line);
    if (line.contains("id") && line["id"] == id) break;
  }
  return lines;
}

Json InvokeScript::answer(const Json& id) {
  return wait_for([&](const Json& line) { return line.contains("id") && line["id"] == id; })
      .value_or(Json{{"timeout", id}});
}

std::optional<Json> InvokeScript::event(const std::string& name, const std::function<bool(const Json&)>& pred) {
  auto found = wait_for([&](const Json& line) {
    return line.is_object() && line.value("event", "") == name && (!pred || pred(line["payload"]));
  });
  if (!found) return std::nullopt;
  return (*found)["payload"];
}

std::vector<Json> InvokeScript::events(const std::string& name) const {
  std::vector<Json> out;
  for (const auto& line : lines_) {
    if (line.is_object() && line.value("event", "") == name) out.push_back(line["payload"]);
  }
  return out;
}

void InvokeScript::close_and_drain() {
  // Closed first, so that the process meets the end of its input while its output is being
  // drained.
  in_.reset();
  while (read_more(std::chrono::milliseconds(20000))) {
  }
}

process::ExitStatus InvokeScript::finish() {
  // Draining comes before wait() because a process blocked on a full output pipe would not exit.
  close_and_drain();
  return child_->wait();
}

void InvokeScript::signal(int sig) {
  if (child_) child_->kill(sig);
}

std::optional<Json> InvokeScript::wait_for(const std::function<bool(const Json&)>& pred) {
  // Starts at the first line on each call, so a line already matched or handed out can match
  // again; within one call each line is tested once.
  size_t next = 0;
  const auto deadline = std::chrono::steady_clock::now() + wait_;
  while (true) {
    for (; next < lines_.size(); ++next) {
      if (pred(lines_[next])) return lines_[next];
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_more(left)) return std::nullopt;
  }
}

bool InvokeScript::read_more(std::chrono::milliseconds timeout) {
  if (!out_) return false;
  pollfd p{out_.get(), POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buf[8192];
  const ssize_t n = ::read(out_.get(), buf, sizeof buf);
  if (n <= 0) return false;
  pending_.append(buf, static_cast<size_t>(n));
  // Only whole lines are taken. If `{"id":1` arrives first and `,"ok":2}\n{"ev` next, one line is
  // stored and `{"ev` waits in pending_.
  for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
    const std::string line = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    // A line that is not JSON is kept as its text, for the failure message.
    lines_.push_back(json::parse_json(line).value_or(Json(line)));
  }
  // True means bytes came, not that a line was completed, which is why callers loop.
  return true;
}

}  // namespace tarvo::testing
