// End to end through tarvo-invoke --script with the fake agent: the same
// registry, state and events as the window, in a process of its own.
#include <gtest/gtest.h>

#include <csignal>

#include "support/process.h"
#include "testlib/invoke_script.h"
#include "vund_env.h"

namespace tarvo::vund {
namespace {

namespace stdfs = std::filesystem;
using testing::VundTest;

// The cancel and the start must carry the same id for one to affect the other.
constexpr const char* kRequestId = "6f1c3b2e-2b1a-4c5d-9e8f-0a1b2c3d4e5f";

using tarvo::testing::InvokeScript;

class InvokeTest : public VundTest {
 protected:
  Json start_args(Json extra = Json::object()) const { return start_request(std::move(extra)); }
  // Generations count from 1 within a process, so the default addresses the first agent that a
  // script starts.
  Json frame_args(Json frame, uint64_t generation = 1) const {
    return Json{{"frame", std::move(frame)}, {"runtimeGeneration", generation}};
  }
  // Extra environment for tarvo-invoke and the agent below it. A test has to fill it before
  // constructing its InvokeScript, which is given the value at that point.
  std::vector<std::pair<std::string, std::optional<std::string>>> env_{};
};

TEST_F(InvokeTest, ChatSessionFromStartToStop) {
  InvokeScript script({.args = {}, .env = env_, .wait = std::chrono::seconds(20)});
  // The id is the number of the call within the script, while the value of ok is the generation of
  // the new runtime; both happen to be 1 here.
  EXPECT_EQ(script.answer(script.call("start_vund_session", start_args())), (Json{{"id", 1}, {"ok", 1}}));
  auto starting = script.event("vund://status", [](const Json& p) { return p["status"] == "starting"; });
  auto ready = script.event("vund://status", [](const Json& p) { return p["status"] == "ready"; });
  ASSERT_TRUE(starting && ready);
  const std::string cwd = project().string();
  // Comparing the dumped text, not single fields, also fixes the order of the keys and the
  // presence of the null ones.
  EXPECT_EQ(starting->dump(), R"({"status":"starting","message":null,"cwd":")" + cwd +
                                  R"(","rtkVersion":null,"runtimeGeneration":1})");
  EXPECT_EQ(ready->dump(), R"({"status":"ready","message":null,"cwd":")" + cwd +
                               R"(","rtkVersion":null,"runtimeGeneration":1})");

  // A frame reaches the agent as one sorted, compact line.
  auto frame = json::parse_json(R"({"type":"prompt","message":"olá",  "id":"p1"})").value();
  EXPECT_EQ(script.answer(script.call("write_vund_frame", frame_args(frame))), (Json{{"id", 2}, {"ok", nullptr}}));
  auto delta = script.event("vund://frame", [](const Json& p) { return p.value("type", "") == "message_update"; });
  ASSERT_TRUE(delta);
  // The agent's frame is passed on with runtimeGeneration added to it, so that a window can tell
  // which runtime it came from.
  EXPECT_EQ(delta->dump(),
            R"({"assistantMessageEvent":{"delta":"olá","type":"text_delta"},"runtimeGeneration":1,"type":"message_update"})");
  // The input had its keys out of order and two spaces before "id"; the agent received id,
  // message, type with no spaces between them.
  EXPECT_EQ(agent_stdin().at(0), R"({"id":"p1","message":"olá","type":"prompt"})");

  // A line that is not JSON.
  script.call("write_vund_frame", frame_args(Json{{"type", "emit_raw"}, {"text", "isto não é JSON"}}));
  auto invalid = script.event("vund://stderr");
  ASSERT_TRUE(invalid);
  const std::string line = (*invalid)["line"];
  // Only the two ends are compared: between them stands the JSON parser's own message, which is
  // not this test's concern.
  EXPECT_TRUE(line.starts_with("frame RPC inválido: ") && line.ends_with(": isto não é JSON")) << line;
  EXPECT_EQ((*invalid)["runtimeGeneration"], 1);

  // Stop: one "superseded", then nothing for a second stop.
  const int stop = script.call("stop_vund_session", Json{{"runtimeGeneration", 1}});
  EXPECT_EQ(script.answer(stop), (Json{{"id", stop}, {"ok", nullptr}}));
  auto superseded = script.event("vund://status", [](const Json& p) { return p["status"] == "superseded"; });
  ASSERT_TRUE(superseded);
  EXPECT_EQ(superseded->dump(),
            R"({"status":"superseded","message":"Sessão encerrada pelo usuário.","cwd":null,"rtkVersion":null,"runtimeGeneration":1})");
  // Stopping a runtime that is already gone succeeds quietly, so a caller may repeat the request.
  const int again = script.call("stop_vund_session", Json{{"runtimeGeneration", 1}});
  EXPECT_EQ(script.answer(again), (Json{{"id", again}, {"ok", nullptr}}));
  const int late = script.call("write_vund_frame", frame_args(Json{{"type", "prompt"}}));
  EXPECT_EQ(script.answer(late)["error"],
            "VUND_NOT_SENT: o runtime desta sessão não está mais ativo; reconecte para continuar");
  // Finishing comes before the count, so that a late status event would already be among the
  // lines.
  EXPECT_TRUE(script.finish().success());
  size_t statuses = 0;
  for (const auto& l : script.lines()) statuses += l.value("event", "") == "vund://status";
  // One each of starting, ready and superseded; a fourth would mean that the second stop or the
  // end of the process had announced something.
  EXPECT_EQ(statuses, 3u);
}

TEST_F(InvokeTest, CancelledStartAndWatchdog) {
  // The agent keeps silent, so it does not become ready, and the limit of 300 milliseconds keeps
  // the test short.
  env_ = {{"TARVO_TEST_VUND_STARTUP_TIMEOUT_MS", "300"}, {"FAKE_VUND_RPC_SILENT", "1"}};
  InvokeScript script({.args = {}, .env = env_, .wait = std::chrono::seconds(20)});
  EXPECT_EQ(script.answer(script.call("cancel_vund_startup", Json{{"requestId", kRequestId}}))["ok"], nullptr);
  // The cancel arrived before the start it names and is remembered until then. The refused start
  // uses up no generation, as the next one, sent without this id, still answers 1.
  EXPECT_EQ(script.answer(script.call("start_vund_session", start_args(Json{{"requestId", kRequestId}})))["error"],
            "A abertura desta sessão foi cancelada.");

  // A silent agent is retired by the (shortened) start-up watchdog.
  EXPECT_EQ(script.answer(script.call("start_vund_session", start_args()))["ok"], 1);
  auto error = script.event("vund://status", [](const Json& p) { return p["status"] == "error"; });
  ASSERT_TRUE(error);
  // The message is a fixed text: it speaks of 60 seconds although the limit here is 300
  // milliseconds.
  EXPECT_EQ((*error)["message"],
            "O Vund não terminou de carregar as ferramentas e skills em 60 segundos. Consulte os detalhes da "
            "inicialização.");
  EXPECT_EQ(script.answer(script.call("write_vund_frame", frame_args(Json{{"type", "prompt"}})))["error"],
            "VUND_NOT_SENT: o runtime desta sessão não está mais ativo; reconecte para continuar");
  EXPECT_TRUE(script.finish().success());
}

TEST_F(InvokeTest, WritesToAnAgentThatHasGone) {
  InvokeScript script({.args = {}, .env = env_, .wait = std::chrono::seconds(20)});
  ASSERT_EQ(script.answer(script.call("start_vund_session", start_args()))["ok"], 1);
  ASSERT_TRUE(script.event("vund://status", [](const Json& p) { return p["status"] == "ready"; }));

  // Its input closed: the write fails with EPIPE and tarvo-invoke lives on.
  script.call("write_vund_frame", frame_args(Json{{"type", "close_stdin"}}));
  // The agent confirms that it has closed its input. Without this wait the next write could still
  // fit into the open pipe and succeed.
  ASSERT_TRUE(script.event("vund://frame", [](const Json& p) { return p.value("type", "") == "stdin_closed"; }));
  EXPECT_EQ(script.answer(script.call("write_vund_frame", frame_args(Json{{"type", "noop"}})))["error"],
            "não foi possível enviar o comando ao Vund: Broken pipe (os error 32)");

  // A second agent exits, leaving a child that holds its output: the child
  // goes with it, and writes find the runtime gone.
  ASSERT_EQ(script.answer(script.call("start_vund_session", start_args()))["ok"], 2);
  // The generation is part of the condition because the first agent has already sent a ready
  // status of its own.
  ASSERT_TRUE(script.event("vund://status", [](const Json& p) { return p["status"] == "ready" && p["runtimeGeneration"] == 2; }));
  script.call("write_vund_frame", frame_args(Json{{"type", "exit"}, {"code", 3}, {"keep_stdout", true}}, 2));
  // The runtime has to be known as exited before the write; otherwise the write could meet a
  // broken pipe and give the other error text.
  ASSERT_TRUE(script.event("vund://status", [](const Json& p) { return p["status"] == "exited" && p["runtimeGeneration"] == 2; }));
  const Json answer = script.answer(script.call("write_vund_frame", frame_args(Json{{"type", "noop"}}, 2)));
  EXPECT_EQ(answer.value("error", ""), "VUND_NOT_SENT: o runtime desta sessão não está mais ativo; reconecte para continuar")
      << answer.dump();
  EXPECT_TRUE(script.finish().success());
}

// What an agent's tool runs leave in its process group goes with the
// application, whether it ends normally or by SIGKILL.
TEST_F(InvokeTest, NoToolChildOutlivesTheApplication) {
  // Zero stands for no signal, the normal end through finish(). SIGKILL cannot be caught, so in
  // that round no clean-up code inside the application gets to run.
  for (const int sig : {0, SIGKILL}) {
    // Each round has its own file, or the second would find the pid left by the first and check
    // the wrong process.
    const stdfs::path pid_file = root() / ("tool-" + std::to_string(sig) + ".pid");
    InvokeScript script({.args = {}, .env = env_, .wait = std::chrono::seconds(20)});
    ASSERT_EQ(script.answer(script.call("start_vund_session", start_args()))["ok"], 1);
    ASSERT_TRUE(script.event("vund://status", [](const Json& p) { return p["status"] == "ready"; }));
    script.call("write_vund_frame", frame_args(Json{{"type", "tool_child"}, {"pid_file", pid_file.string()}}));
    ASSERT_TRUE(tarvo::testing::eventually([&] { return stdfs::exists(pid_file); })) << sig;
    const pid_t tool = std::stoi(read_file(pid_file));
    if (sig != 0) script.signal(sig);
    // The result is not checked, because a process ended by SIGKILL does not finish successfully.
    script.finish();
    // The tool process may take a moment to disappear after the application has ended, so the
    // check allows for a short delay.
    EXPECT_TRUE(tarvo::testing::gone_soon(tool)) << sig;
  }
}

}  // namespace
}  // namespace tarvo::vund
