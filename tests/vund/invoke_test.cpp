// End to end through tarvo-invoke --script with the fake agent: the same
// registry, state and events as the window, in a process of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "support/process.h"
#include "vund_env.h"

namespace tarvo::vund {
namespace {

namespace stdfs = std::filesystem;
using testing::VundTest;

constexpr const char* kRequestId = "6f1c3b2e-2b1a-4c5d-9e8f-0a1b2c3d4e5f";

// Drives one tarvo-invoke --script process line by line.
class Script {
 public:
  explicit Script(std::vector<std::pair<std::string, std::optional<std::string>>> env) {
    process::SpawnOptions options;
    options.argv = {tarvo::testing::invoke_binary().string(), "--script"};
    options.env = std::move(env);
    options.stdin_mode = process::Stdio::pipe;
    options.stdout_mode = process::Stdio::pipe;
    options.stderr_mode = process::Stdio::inherit;
    auto spawned = process::Child::spawn(options);
    EXPECT_TRUE(spawned) << spawned.error();
    child_.emplace(std::move(*spawned));
    in_ = child_->take_stdin();
    out_ = child_->take_stdout();
  }

  int call(const std::string& cmd, Json args) {
    const int id = ++last_id_;
    send(Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
    return id;
  }

  // Waits for the answer to `id` and returns it ({"id":…,"ok":…} or
  // {"id":…,"error":…}).
  Json answer(int id) {
    auto found = wait_for([&](const Json& line) { return line.contains("id") && line["id"] == id; });
    return found.value_or(Json{{"timeout", id}});
  }

  // Waits for an event line satisfying `pred`; answers its payload.
  std::optional<Json> event(const std::string& name, const std::function<bool(const Json&)>& pred = {}) {
    auto found = wait_for([&](const Json& line) {
      return line.value("event", "") == name && (!pred || pred(line["payload"]));
    });
    if (!found) return std::nullopt;
    return (*found)["payload"];
  }

  const std::vector<Json>& lines() const { return lines_; }

  // Ends the input and waits for the process; answers its exit status.
  process::ExitStatus finish() {
    in_.reset();
    while (read_more(std::chrono::milliseconds(20000))) {
    }
    return child_->wait();
  }

 private:
  void send(const Json& line) {
    std::string text = line.dump() + "\n";
    ASSERT_EQ(::write(in_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  std::optional<Json> wait_for(const std::function<bool(const Json&)>& pred) {
    size_t next = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (true) {
      for (; next < lines_.size(); ++next) {
        if (pred(lines_[next])) return lines_[next];
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_more(left)) return std::nullopt;
    }
  }

  // Reads what is available (waiting at most `timeout`); false at the end.
  bool read_more(std::chrono::milliseconds timeout) {
    pollfd p{out_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buf[8192];
    const ssize_t n = ::read(out_.get(), buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = pending_.find('\n')) != std::string::npos) {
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

class InvokeTest : public VundTest {
 protected:
  Json start_args(Json extra = Json::object()) const { return start_request(std::move(extra)); }
  Json frame_args(Json frame, uint64_t generation = 1) const {
    return Json{{"frame", std::move(frame)}, {"runtimeGeneration", generation}};
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> env_{};
};

TEST_F(InvokeTest, ChatSessionFromStartToStop) {
  Script script(env_);
  EXPECT_EQ(script.answer(script.call("start_vund_session", start_args())), (Json{{"id", 1}, {"ok", 1}}));
  auto starting = script.event("vund://status", [](const Json& p) { return p["status"] == "starting"; });
  auto ready = script.event("vund://status", [](const Json& p) { return p["status"] == "ready"; });
  ASSERT_TRUE(starting && ready);
  const std::string cwd = project().string();
  EXPECT_EQ(starting->dump(), R"({"status":"starting","message":null,"cwd":")" + cwd +
                                  R"(","rtkVersion":null,"runtimeGeneration":1})");
  EXPECT_EQ(ready->dump(), R"({"status":"ready","message":null,"cwd":")" + cwd +
                               R"(","rtkVersion":null,"runtimeGeneration":1})");

  // A frame reaches the agent as one sorted, compact line.
  auto frame = json::parse_json(R"({"type":"prompt","message":"olá",  "id":"p1"})").value();
  EXPECT_EQ(script.answer(script.call("write_vund_frame", frame_args(frame))), (Json{{"id", 2}, {"ok", nullptr}}));
  auto delta = script.event("vund://frame", [](const Json& p) { return p.value("type", "") == "message_update"; });
  ASSERT_TRUE(delta);
  EXPECT_EQ(delta->dump(),
            R"({"assistantMessageEvent":{"delta":"olá","type":"text_delta"},"runtimeGeneration":1,"type":"message_update"})");
  EXPECT_EQ(agent_stdin().at(0), R"({"id":"p1","message":"olá","type":"prompt"})");

  // A line that is not JSON.
  script.call("write_vund_frame", frame_args(Json{{"type", "emit_raw"}, {"text", "isto não é JSON"}}));
  auto invalid = script.event("vund://stderr");
  ASSERT_TRUE(invalid);
  const std::string line = (*invalid)["line"];
  EXPECT_TRUE(line.starts_with("frame RPC inválido: ") && line.ends_with(": isto não é JSON")) << line;
  EXPECT_EQ((*invalid)["runtimeGeneration"], 1);

  // Stop: one "superseded", then nothing for a second stop.
  const int stop = script.call("stop_vund_session", Json{{"runtimeGeneration", 1}});
  EXPECT_EQ(script.answer(stop), (Json{{"id", stop}, {"ok", nullptr}}));
  auto superseded = script.event("vund://status", [](const Json& p) { return p["status"] == "superseded"; });
  ASSERT_TRUE(superseded);
  EXPECT_EQ(superseded->dump(),
            R"({"status":"superseded","message":"Sessão encerrada pelo usuário.","cwd":null,"rtkVersion":null,"runtimeGeneration":1})");
  const int again = script.call("stop_vund_session", Json{{"runtimeGeneration", 1}});
  EXPECT_EQ(script.answer(again), (Json{{"id", again}, {"ok", nullptr}}));
  const int late = script.call("write_vund_frame", frame_args(Json{{"type", "prompt"}}));
  EXPECT_EQ(script.answer(late)["error"],
            "VUND_NOT_SENT: o runtime desta sessão não está mais ativo; reconecte para continuar");
  EXPECT_TRUE(script.finish().success());
  size_t statuses = 0;
  for (const auto& l : script.lines()) statuses += l.value("event", "") == "vund://status";
  EXPECT_EQ(statuses, 3u);
}

TEST_F(InvokeTest, CancelledStartAndWatchdog) {
  env_ = {{"TARVO_TEST_VUND_STARTUP_TIMEOUT_MS", "300"}, {"FAKE_VUND_RPC_SILENT", "1"}};
  Script script(env_);
  EXPECT_EQ(script.answer(script.call("cancel_vund_startup", Json{{"requestId", kRequestId}}))["ok"], nullptr);
  EXPECT_EQ(script.answer(script.call("start_vund_session", start_args(Json{{"requestId", kRequestId}})))["error"],
            "A abertura desta sessão foi cancelada.");

  // A silent agent is retired by the (shortened) start-up watchdog.
  EXPECT_EQ(script.answer(script.call("start_vund_session", start_args()))["ok"], 1);
  auto error = script.event("vund://status", [](const Json& p) { return p["status"] == "error"; });
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["message"],
            "O Vund não terminou de carregar as ferramentas e skills em 60 segundos. Consulte os detalhes da "
            "inicialização.");
  EXPECT_EQ(script.answer(script.call("write_vund_frame", frame_args(Json{{"type", "prompt"}})))["error"],
            "VUND_NOT_SENT: o runtime desta sessão não está mais ativo; reconecte para continuar");
  EXPECT_TRUE(script.finish().success());
}

TEST_F(InvokeTest, WritesToAnAgentThatHasGone) {
  Script script(env_);
  ASSERT_EQ(script.answer(script.call("start_vund_session", start_args()))["ok"], 1);
  ASSERT_TRUE(script.event("vund://status", [](const Json& p) { return p["status"] == "ready"; }));

  // Its input closed: the write fails with EPIPE and tarvo-invoke lives on.
  script.call("write_vund_frame", frame_args(Json{{"type", "close_stdin"}}));
  ASSERT_TRUE(script.event("vund://frame", [](const Json& p) { return p.value("type", "") == "stdin_closed"; }));
  EXPECT_EQ(script.answer(script.call("write_vund_frame", frame_args(Json{{"type", "noop"}})))["error"],
            "não foi possível enviar o comando ao Vund: Broken pipe (os error 32)");

  // A second agent exits while its output stays open: the writer notices.
  ASSERT_EQ(script.answer(script.call("start_vund_session", start_args()))["ok"], 2);
  ASSERT_TRUE(script.event("vund://status", [](const Json& p) { return p["status"] == "ready" && p["runtimeGeneration"] == 2; }));
  script.call("write_vund_frame", frame_args(Json{{"type", "exit"}, {"code", 3}, {"keep_stdout", true}}, 2));
  const std::string gone = "VUND_NOT_SENT: o processo Vund já encerrou (código 3)";
  Json answer = Json::object();
  for (int i = 0; i < 200 && answer.value("error", "") != gone; ++i) {
    answer = script.answer(script.call("write_vund_frame", frame_args(Json{{"type", "noop"}}, 2)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(answer["error"], gone);
  EXPECT_TRUE(script.finish().success());
}

}  // namespace
}  // namespace tarvo::vund
