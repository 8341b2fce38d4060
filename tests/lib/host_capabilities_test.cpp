/*
 * Exercises the host commands along two routes: in process, through the registry of an assembled
 * core, and through the tarvo-invoke tool as a separate process. The first route checks payloads
 * and the exact wording of argument errors. The second checks how the same answers appear as
 * output, error text and exit status.
 */
#include "lib/host_capabilities.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "lib/assembly.h"
#include "support/process.h"
#include "testlib/invoke_script.h"
#include "testlib/test_env.h"

namespace tarvo {
namespace {

class HostCommandsTest : public testing::TempEnvTest {
 protected:
  void SetUp() override {
    // The base set-up must come first, so that the core is assembled inside the temporary
    // environment.
    TempEnvTest::SetUp();
    auto assembled = assemble_core({});
    ASSERT_TRUE(assembled) << assembled.error();
    core_ = std::move(*assembled);
  }
  Answer call(std::string_view name, Json args) {
    auto answer = testing::dispatch_and_wait(*core_->registry, name, std::move(args), core_->handle);
    // A missing answer becomes a failed one with a marker text, so the caller's comparison reports
    // it instead of reading an empty optional.
    return answer.value_or(Answer{false, "<no answer>"});
  }
  std::unique_ptr<Core> core_;
};

TEST_F(HostCommandsTest, HostCapabilitiesAreConstant) {
  // The arguments are ignored altogether: even a bare string gives the same answer.
  for (Json args : {Json::object(), Json("garbage"), Json({{"x", 1}})}) {
    Answer a = call("get_host_capabilities", args);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.payload, R"({"host":"desktop","contractVersion":1,"appVersion":"0.9.43","platform":"linux"})");
  }
  Answer perms = call("get_macos_permissions", Json::object());
  EXPECT_TRUE(perms.ok);
  EXPECT_EQ(perms.payload, "[]");
}

TEST_F(HostCommandsTest, MacosPermissionActionDecodingAndAnswer) {
  // This refusal comes only after the arguments decode, so a row expecting it shows that its
  // request was accepted.
  const std::string only = "As permissões de privacidade existem somente no macOS.";
  const std::string head = "invalid args `request` for command `macos_permission_action`: ";
  struct Case {
    Json args;
    std::string error;
  };
  // A request may be an object or an array in the order id, action. Extra object keys are ignored,
  // but an array must hold exactly two elements: one is too few and three too many. An empty
  // object is reported for `id`, the first field missing.
  const Case cases[] = {
      {{{"request", {{"id", "camera"}, {"action", "open"}}}}, only},
      {{{"request", {{"id", "camera"}, {"action", "open"}, {"extra", 1}}}}, only},
      {{{"request", {"camera", "open"}}}, only},
      {{{"request", Json::object()}}, head + "missing field `id`"},
      {{{"request", {{"id", "camera"}}}}, head + "missing field `action`"},
      {{{"request", {{"id", 5}, {"action", "open"}}}}, head + "invalid type: integer `5`, expected a string"},
      {{{"request", {"camera"}}}, head + "invalid length 1, expected struct MacosPermissionAction with 2 elements"},
      {{{"request", {"a", "b", "c"}}}, head + "invalid length 3, expected fewer elements in array"},
      {{{"request", {"a", true}}}, head + "invalid type: boolean `true`, expected a string"},
      {{{"request", "x"}}, head + "invalid type: string \"x\", expected struct MacosPermissionAction"},
      {Json::object(),
       head + "command macos_permission_action missing required key request"},
  };
  for (const auto& c : cases) {
    Answer a = call("macos_permission_action", c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.payload, c.error) << c.args.dump();
  }
}

// Runs tarvo-invoke with `args`, feeding `input` on stdin.
process::RunOutput invoke(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
  return testing::invoke_run({.args = std::move(args), .input = std::move(input)});
}

TEST_F(HostCommandsTest, InvokeToolAnswersLikeTheWindow) {
  // The second argument is JSON text, hence the inner quotes: it passes the string "garbage".
  auto ok = invoke({"get_host_capabilities", "\"garbage\""});
  EXPECT_EQ(ok.status.code, 0) << ok.err;
  EXPECT_EQ(ok.out, "{\"host\":\"desktop\",\"contractVersion\":1,\"appVersion\":\"0.9.43\",\"platform\":\"linux\"}\n");

  // Events (the updater's start-up pass sends two) go to their own file.
  auto missing = invoke({"--events", (root() / "events.jsonl").string(), "nope_not_a_command"});
  // A refused command exits with 1 and puts its message on the error stream, ended by a newline.
  EXPECT_EQ(missing.status.code, 1);
  EXPECT_EQ(missing.err, "Command nope_not_a_command not found\n");

  auto bad = invoke({"macos_permission_action", R"({"request":["a"]})"});
  EXPECT_EQ(bad.status.code, 1);
  EXPECT_NE(bad.err.find("with 2 elements"), std::string::npos) << bad.err;
}

TEST_F(HostCommandsTest, InvokeScriptAnswersEveryLine) {
  // Each line is a request of its own; the sleep line has no id and is no command. Ids come back
  // as they were sent, number or string.
  auto r = invoke({"--script"}, "{\"id\":1,\"cmd\":\"get_macos_permissions\"}\n{\"sleep\":5}\n"
                                 "{\"id\":\"b\",\"cmd\":\"Get_host_capabilities\",\"args\":{}}\n");
  // The script exits with 0 although its last command fails: that error belongs to the line's
  // answer. The capital G shows that names are matched by case.
  EXPECT_EQ(r.status.code, 0) << r.err;
  EXPECT_NE(r.out.find(R"({"id":1,"ok":[]})"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"({"id":"b","error":"Command Get_host_capabilities not found"})"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tarvo
