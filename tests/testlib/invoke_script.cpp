#include "testlib/invoke_script.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "testlib/test_env.h"

namespace tarvo::testing {

InvokeScript::InvokeScript(Options options) : wait_(options.wait) {
  process::SpawnOptions spawn;
  spawn.argv = {invoke_binary().string()};
  spawn.argv.insert(spawn.argv.end(), options.args.begin(), options.args.end());
  spawn.argv.push_back("--script");
  spawn.env = std::move(options.env);
  spawn.stdin_mode = process::Stdio::pipe;
  spawn.stdout_mode = process::Stdio::pipe;
  spawn.stderr_mode = process::Stdio::inherit;
  auto spawned = process::Child::spawn(spawn);
  EXPECT_TRUE(spawned) << spawned.error();
  if (!spawned) return;
  child_.emplace(std::move(*spawned));
  in_ = child_->take_stdin();
  out_ = child_->take_stdout();
}

InvokeScript::~InvokeScript() { in_.reset(); }

void InvokeScript::send(const Json& line) {
  const std::string text = line.dump() + "\n";
  ASSERT_EQ(::write(in_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void InvokeScript::call(int id, const std::string& cmd, const Json& args) {
  send(Json{{"id", id}, {"cmd", cmd}, {"args", args}});
}

int InvokeScript::call(const std::string& cmd, Json args) {
  const int id = ++last_id_;
  call(id, cmd, args);
  return id;
}

Json InvokeScript::next() {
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
    if (skip && skip(line)) continue;
    lines.push_back(line);
    if (line.contains("id") && line["id"] == id) break;
  }
  return lines;
}

Json InvokeScript::answer(int id) {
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
  in_.reset();
  while (read_more(std::chrono::milliseconds(20000))) {
  }
}

process::ExitStatus InvokeScript::finish() {
  close_and_drain();
  return child_->wait();
}

void InvokeScript::signal(int sig) {
  if (child_) child_->kill(sig);
}

std::optional<Json> InvokeScript::wait_for(const std::function<bool(const Json&)>& pred) {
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
  for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
    const std::string line = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    // A line that is not JSON is kept as its text, for the failure message.
    lines_.push_back(json::parse_json(line).value_or(Json(line)));
  }
  return true;
}

}  // namespace tarvo::testing
