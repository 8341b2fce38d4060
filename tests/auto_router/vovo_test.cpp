#include "auto_router/vovo.h"

#include <signal.h>

#include <fstream>

#include "router_env.h"
#include "testlib/invoke_script.h"

namespace tarvo::auto_router {
namespace {

using tarvo::testing::fixtures_dir;

TEST(VovoOutput, TheScriptIsCarried) {
  EXPECT_TRUE(vovo_script().starts_with("// @ts-check\n"));
  EXPECT_NE(vovo_script().find("__TARVO_VOVO_EVENT__"), std::string_view::npos);
}

TEST(VovoOutput, ProgressLinesAndTheResult) {
  std::vector<Json> events;
  VovoOutput output([&events](const Json& e) { events.push_back(e); });
  for (const char* line : {"__TARVO_VOVO_EVENT__{\"stage\":\"a\"}", "{\"first\":1}", "__TARVO_VOVO_EVENT__{broken",
                           "   ", "__TARVO_VOVO_EVENT__[2]", "{\"last\":2}", "", "__TARVO_VOVO_EVENT__{\"stage\":\"b\"}"}) {
    output.line(line);
  }
  EXPECT_EQ(Json(events).dump(), R"([{"stage":"a"},[2],{"stage":"b"}])");
  EXPECT_EQ(output.result(), "{\"last\":2}");
}

TEST(VovoOutput, TheAnswerOfARun) {
  EXPECT_EQ(vovo_answer(true, "{\"a\":1}", "noise").value(), "{\"a\":1}");
  EXPECT_EQ(vovo_answer(true, "", "").error(), kVovoBadAnswer);
  EXPECT_EQ(vovo_answer(true, "__not json", "").error(), kVovoBadAnswer);
  EXPECT_EQ(vovo_answer(false, "{}", "Ação Vovo desconhecida.\n").error(), "Ação Vovo desconhecida.\n");
  EXPECT_EQ(vovo_answer(false, "{}", " \n\t").error(), kVovoUnfinished);
  EXPECT_EQ(vovo_answer(false, "{}", std::string(650, 'x') + std::string(100, 'y') + "\xff").error(),
            std::string(650, 'x') + std::string(50, 'y'));
}

TEST(VovoOutput, TheClassifyRequest) {
  EXPECT_EQ(classify_request("oi \"você\"\n", 0.62), R"({"confidenceThreshold":0.62,"prompt":"oi \"você\"\n"})");
  EXPECT_EQ(classify_request("x", std::numeric_limits<double>::infinity()), R"({"confidenceThreshold":null,"prompt":"x"})");
}

class Vovo : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    set_env("npm_execpath", (fixtures_dir() / "vovo" / "npm-cli.js").string());
    set_env("FAKE_NPM_LOG", (root() / "npm.log").string());
  }

  void fake_node(const std::string& mode) {
    set_path((fixtures_dir() / "vovo" / "bin").string() + ":/usr/bin:/bin");
    set_env("FAKE_NODE_MODE", mode);
  }

  // One call through tarvo-invoke, as the window would make it; its events
  // are read back into `events`.
  Result<Json> invoke(const std::string& name, const Json& args = Json::object()) {
    const stdfs::path events = root() / "events.jsonl";
    stdfs::remove(events);
    auto answer =
        tarvo::testing::invoke_command(name, args, {.events = events.string(), .deadline = std::chrono::seconds(120)});
    events_seen.clear();
    std::ifstream in(events);
    for (std::string line; std::getline(in, line);) {
      // Other parts of the application announce themselves as well.
      if (Json event = Json::parse(line); event["event"] == kVovoEvent.name) events_seen.push_back(std::move(event));
    }
    return answer;
  }

  std::vector<std::string> log_lines() {
    std::ifstream in(local() / "vovo-router" / "progress.events.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::vector<Json> events_seen;
};

TEST_F(Vovo, InstallsAndClassifiesLocally) {
  const Json status = invoke("install_vovo").value();
  EXPECT_EQ(status["packageInstalled"], true);
  EXPECT_EQ(status["modelReady"], true);
  ASSERT_EQ(events_seen.size(), 6u);
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(events_seen[i]["event"], "tarvo://vovo-progress");
    EXPECT_EQ(json::dump_compact(events_seen[i]["payload"]), lines[i]);
  }
  EXPECT_EQ(events_seen[0]["payload"]["stage"], "package-install");
  EXPECT_EQ(events_seen[5]["payload"]["message"], "Vovo pronto para classificar localmente");
  EXPECT_EQ(invoke("get_vovo_status").value(), status);

  const Json decision =
      invoke("classify_auto_prompt", Json{{"request", {{"prompt", " refatore o parser "}, {"classifierMode", "vovo-local"}}}})
          .value();
  EXPECT_EQ(decision["source"], "vovo-local");
  EXPECT_EQ(decision["tier"], "standard");
  EXPECT_EQ(decision["benchmarkCategory"], "coding");
  EXPECT_EQ(decision["costUsd"], 0);
  set_env("FAKE_VOVO_ANSWER", R"({"answers":{"complexity":{"choice":"light","probabilities":{"light":0.61}}}})");
  EXPECT_EQ(invoke("classify_auto_prompt", Json{{"request", {{"prompt", "oi"}, {"classifierMode", "vovo-local"}}}})
                .value()["tier"],
            "uncertain");
  EXPECT_EQ(invoke("classify_auto_prompt",
                   Json{{"request", {{"prompt", "oi"}, {"classifierMode", "vovo-local"}, {"confidenceThreshold", 0.3}}}})
                .value()["tier"],
            "light");
}

TEST_F(Vovo, WithoutNodeEveryActionAsksForIt) {
  set_path((root() / "empty").string());
  EXPECT_EQ(invoke("install_vovo").error(), std::string(kNeedsNode));
  EXPECT_EQ(invoke("get_vovo_status").error(), std::string(kNeedsNode));
  EXPECT_EQ(invoke("classify_auto_prompt", Json{{"request", {{"prompt", "x"}, {"classifierMode", "vovo-local"}}}}).error(),
            std::string(kNeedsNode));
  // The script is in place for the next run all the same.
  EXPECT_EQ(read_file(local() / "vovoClassifier.mjs"), vovo_script());
}

TEST_F(Vovo, ScriptsThatMisbehave) {
  fake_node("silent");
  EXPECT_EQ(invoke("get_vovo_status").error(), std::string(kVovoBadAnswer));
  fake_node("fail");
  set_env("FAKE_NODE_STDERR_CHARS", "2000");
  EXPECT_EQ(invoke("install_vovo").error(), std::string(700, 'e'));
  fake_node("killed");
  EXPECT_EQ(invoke("get_vovo_status").error(), std::string(kVovoUnfinished));
  fake_node("echo");
  set_env("FAKE_NODE_STDIN", (root() / "stdin").string());
  set_env("FAKE_NODE_OUTPUT", "__TARVO_VOVO_EVENT__{oops\\n{\"tier\":\"x\"}\\n");
  EXPECT_EQ(invoke("classify_auto_prompt", Json{{"request", {{"prompt", "oi"}, {"classifierMode", "vovo-local"}}}}).error(),
            "O executor do Vovo devolveu uma classificação inválida.");
  EXPECT_EQ(read_file(root() / "stdin"), R"({"confidenceThreshold":0.62,"prompt":"oi"})");
  EXPECT_TRUE(events_seen.empty());
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(Vovo, AStalledRunIsEndedWithItsGroup) {
  fake_node("sleep");
  set_env("FAKE_NODE_PIDS", (root() / "pids").string());
  tarvo::testing::with_growing_limit(std::chrono::milliseconds(1500), [&](auto limit) {
    stdfs::remove(root() / "pids");
    set_env("TARVO_TEST_VOVO_LIMIT_MS", std::to_string(limit.count()));
    EXPECT_EQ(invoke("install_vovo").error(), std::string(kVovoUnfinished));
    return tarvo::testing::pids_in(root() / "pids").size() >= 2;
  });
  const auto pids = tarvo::testing::pids_in(root() / "pids");
  ASSERT_GE(pids.size(), 2u);
  EXPECT_TRUE(tarvo::testing::gone_soon(pids[0]));
  EXPECT_TRUE(tarvo::testing::gone_soon(pids[1]));
}

TEST_F(Vovo, TheScriptIsRewrittenOnlyWhenItDiffers) {
  fake_node("silent");
  (void)invoke("get_vovo_status");
  const stdfs::path script = local() / "vovoClassifier.mjs";
  const auto first = stdfs::last_write_time(script);
  stdfs::last_write_time(script, first - std::chrono::hours(1));
  (void)invoke("get_vovo_status");
  EXPECT_EQ(stdfs::last_write_time(script), first - std::chrono::hours(1));
  write_file(script, "// changed by hand\n");
  (void)invoke("get_vovo_status");
  EXPECT_EQ(read_file(script), vovo_script());
}

}  // namespace
}  // namespace tarvo::auto_router
