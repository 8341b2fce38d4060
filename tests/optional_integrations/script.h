// Drives one `tarvo-invoke --script` process: calls go in as JSON lines,
// answers and events come back as they arrive.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/process.h"
#include "testlib/test_env.h"

namespace tarvo::optional_integrations {

class Script {
 public:
  Script() {
    process::SpawnOptions options;
    options.argv = {tarvo::testing::invoke_binary().string(), "--script"};
    options.stdin_mode = process::Stdio::pipe;
    options.stderr_mode = process::Stdio::inherit;
    auto spawned = process::Child::spawn(options);
    EXPECT_TRUE(spawned) << spawned.error();
    child_.emplace(std::move(*spawned));
    in_ = child_->take_stdin();
    out_ = child_->take_stdout();
  }
  ~Script() {
    in_.reset();
    while (read_more(std::chrono::milliseconds(20000))) {
    }
  }

  int call(const std::string& cmd, Json args) {
    const int id = ++last_id_;
    const std::string line = Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump() + "\n";
    EXPECT_EQ(::write(in_.get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    return id;
  }

  // The answer to `id`: {"id":…,"ok":…} or {"id":…,"error":…}.
  Json answer(int id) {
    return wait_for([&](const Json& line) { return line.contains("id") && line["id"] == id; })
        .value_or(Json{{"timeout", id}});
  }

  // The payload of the first event named `name` that satisfies `pred`.
  std::optional<Json> event(const std::string& name, const std::function<bool(const Json&)>& pred = {}) {
    auto found =
        wait_for([&](const Json& line) { return line.value("event", "") == name && (!pred || pred(line["payload"])); });
    if (!found) return std::nullopt;
    return (*found)["payload"];
  }

  std::vector<Json> events(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& line : lines_) {
      if (line.value("event", "") == name) out.push_back(line["payload"]);
    }
    return out;
  }

 private:
  std::optional<Json> wait_for(const std::function<bool(const Json&)>& pred) {
    size_t next = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
      for (; next < lines_.size(); ++next) {
        if (pred(lines_[next])) return lines_[next];
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_more(left)) return std::nullopt;
    }
  }

  bool read_more(std::chrono::milliseconds timeout) {
    pollfd p{out_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buf[8192];
    const ssize_t n = ::read(out_.get(), buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
      lines_.push_back(Json::parse(pending_.substr(0, nl)));
      pending_.erase(0, nl + 1);
    }
    return true;
  }

  std::optional<process::Child> child_;
  Fd in_, out_;
  std::string pending_;
  std::vector<Json> lines_;
  int last_id_ = 0;
};

}  // namespace tarvo::optional_integrations
