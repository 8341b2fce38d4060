#include "vexil/engine.h"
#include "vexil/generation.h"
#include "vexil/progress.h"
#include "vexil_env.h"

namespace tarvo::vexil {
namespace {

namespace stdfs = std::filesystem;
using tarvo::testing::RecordedEvent;

// The same id as kCanonical in upper case. Tests start with this one and expect the lower-case
// form back, which shows that ids are normalised before they are compared or sent.
constexpr const char* kId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr const char* kCanonical = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
constexpr const char* kOtherId = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(ErrorTail, KeepsTheNewestTwentyCut) {
  ErrorTail tail;
  EXPECT_EQ(tail.newest(), std::nullopt);
  tail.add("   ");
  tail.add(std::string(300, 'x'));
  EXPECT_EQ(tail.newest(), std::string(240, 'x'));
  for (int i = 0; i < 25; ++i) tail.add(" line " + std::to_string(i) + " ");
  EXPECT_EQ(tail.lines().size(), 20u);
  EXPECT_EQ(tail.lines().front(), "line 5");
  EXPECT_EQ(tail.newest(), "line 24");
  ErrorTail accents;
  // The limit counts characters, not bytes: é takes two bytes in UTF-8, so the expected text is
  // 240 characters but 241 bytes long. A cut at byte 240 would split the é in half.
  accents.add(std::string(239, 'a') + "éé");
  EXPECT_EQ(accents.newest(), std::string(239, 'a') + "é");
}

TEST(ProgressLine, OnlyObjectsWithATextType) {
  // The script's own requestId is replaced by ours. The expected keys are in alphabetical order
  // because the JSON object sorts them when dumped.
  const auto event = progress_event(R"( {"type":"progress","requestId":"theirs","b":1} )", kCanonical);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->dump(), std::string(R"({"b":1,"requestId":")") + kCanonical + R"(","type":"progress"})");
  // In turn: not JSON, an array, a type that is not text, no type at all, an empty line and a bare
  // number.
  for (const char* dropped : {"plain text", R"([{"type":"x"}])", R"({"type":3})", R"({"kind":"x"})", "", "7"}) {
    EXPECT_FALSE(progress_event(dropped, kCanonical)) << dropped;
  }
  // A well-formed event with a text type, so only its size can be the reason it is dropped:
  // 1,048,576 characters of text and 24 around them.
  const std::string big = R"({"type":"log","text":")" + std::string(1024 * 1024, 'x') + R"("})";
  EXPECT_FALSE(progress_event(big, kCanonical));
}

class GenerationTest : public VexilTest {
 protected:
  void SetUp() override {
    VexilTest::SetUp();
    // Set after the base SetUp, so it overrides whatever the outer shell had; the environment log
    // puts the old value back. The agent then comes from the "binary" argument.
    set_env("VUND_BINARY", "");
  }
  static std::string fake_agent() { return (tarvo::testing::fixture_bin() / "vund").string(); }
  // A complete, valid request from which tests change single keys. An empty project stands for
  // project_dir(). The prompt has a leading space and a final newline on purpose, so that a test
  // can see it arrive untrimmed.
  Json start_args(const std::string& id = kId, const stdfs::path& project = {}) const {
    return Json{{"projectPath", (project.empty() ? project_dir() : project).string()},
                {"mode", "map"},
                {"language", "pt-BR"},
                {"prompt", " Draw it.\n"},
                {"requestId", id},
                {"binary", fake_agent()}};
  }
  // The progress events once the last one is a "done".
  std::vector<Json> until_done() {
    // Only the newest event is looked at, so a "done" left from an earlier round would satisfy
    // this at once: tests that loop clear the recorder first. A time-out is recorded as a failure,
    // but the events so far are still returned.
    EXPECT_TRUE(events_.wait_for([](const std::vector<RecordedEvent>& all) {
      return !all.empty() && all.back().payload.value("type", "") == "done";
    }));
    std::vector<Json> out;
    for (const auto& e : events_.named("tarvo://vexil-progress")) out.push_back(e.payload);
    return out;
  }
  // Waits until the table has forgotten every generation.
  static bool all_finished() {
    // The table is locked anew for each poll and let go in between, which leaves a generation room
    // to remove its own entry. A "done" event alone does not tell that the entry is gone.
    return tarvo::testing::eventually([] {
      auto table = generations().lock();
      return table->empty();
    });
  }
};

// Starts with every checked field wrong and repairs one per round. Each call must report the first
// field still wrong, so the order of the table below is the order of the checks.
TEST_F(GenerationTest, TheChecksInOrder) {
  Json args = start_args("not-a-uuid");
  // The leading space alone makes the mode invalid: unlike the model, it is not trimmed.
  args["mode"] = " map";
  args["language"] = "fr";
  args["prompt"] = " ";
  args["projectPath"] = "";
  args["model"] = "-x";
  const std::pair<const char*, const char*> fixes[] = {
      {"requestId", "Identificador de tarefa inválido."},
      {"mode", "Modo do Orvix inválido."},
      {"language", "Idioma do Orvix inválido."},
      {"prompt", "O pedido para gerar o Orvix está vazio."},
      {"projectPath", "Selecione um projeto para gerar o Orvix."},
      {"model", "Modelo inválido para o Orvix."},
  };
  const Json good = start_args();
  for (const auto& [key, text] : fixes) {
    EXPECT_EQ(call("start_vexil_generation", args).error(), text) << key;
    // start_args has no "model" to copy from, so a blank one is used, which also shows that a
    // blank model is accepted.
    args[key] = key == std::string("model") ? Json(" ") : good[key];
  }
  // With the other fields repaired, the search for the agent is what fails, so it comes after
  // them.
  args["binary"] = (root() / "no-vund").string();
  const auto missing = call("start_vexil_generation", args);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Vund não encontrado.")) << missing.error();
  EXPECT_TRUE(node_runs().empty());
}

TEST_F(GenerationTest, ALinkedMapFolderIsRefusedBeforeAnythingRuns) {
  for (const std::string linked : kLinkedFolders) {
    // The length of the link's name keeps the folders of each round apart, so two entries of
    // kLinkedFolders must not be equally long.
    const auto outside = root() / ("elsewhere" + std::to_string(linked.size()));
    const auto project = project_linking("linked" + std::to_string(linked.size()), linked, outside);
    EXPECT_EQ(error_of(call("start_vexil_generation", start_args(kId, project))),
              "A pasta .tarvo do projeto aponta para fora do projeto.")
        << linked;
    // The refusal has to come before anything is written through the link.
    EXPECT_TRUE(is_empty(outside)) << linked;
  }
  EXPECT_TRUE(node_runs().empty());
  EXPECT_TRUE(generations().lock()->empty());
}

TEST_F(GenerationTest, ForwardsObjectsAndFeedsThePrompt) {
  // Five steps, of which two give events: reading the input prints nothing, and the plain text and
  // the array are dropped.
  play(Json::array({{{"read_input", true}},
                    {{"out", R"({"type":"progress","phase":"scan","requestId":"theirs"})"}},
                    {{"out", "plain text"}},
                    {{"out", R"([{"type":"x"}])"}},
                    {{"out", R"({"type":"done","ok":true})"}}}),
       "generate.mjs");
  Json args = start_args();
  args["model"] = " gpt-5 ";
  // The reply already carries the normalised id, the one that the events will use.
  EXPECT_EQ(call("start_vexil_generation", args).value(), (Json{{"requestId", kCanonical}}));
  const auto events = until_done();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], Json::parse(std::string(R"({"phase":"scan","requestId":")") + kCanonical + R"(","type":"progress"})"));
  EXPECT_EQ(events[1]["ok"], true);
  EXPECT_EQ(events[1]["requestId"], kCanonical);
  ASSERT_TRUE(all_finished());
  const auto runs = node_runs();
  ASSERT_EQ(runs.size(), 1u);
  const Json& argv = runs[0]["argv"];
  EXPECT_TRUE(argv[0].get<std::string>().ends_with("/scripts/generate.mjs"));
  // The script's path depends on where the engine lies, so it is checked by its ending above and
  // left out here. The model has lost its spaces.
  EXPECT_EQ(Json(std::vector<Json>(argv.begin() + 1, argv.end())),
            Json::array({project_dir().string(), "--vund", fake_agent(), "--model", "gpt-5", "--mode", "map",
                         "--language", "pt-BR"}));
  // The prompt goes in through standard input, unchanged, and does not appear among the arguments.
  EXPECT_EQ(runs[0]["input"], " Draw it.\n");
  EXPECT_EQ(runs[0]["cwd"], project_dir().string());
}

// The script starts the agent in the project: an agent named by a path
// relative to our folder is handed over anchored there, never to be found
// again among the project's files.
TEST_F(GenerationTest, AnAgentGivenRelativeToOurFolderIsHandedOverWhole) {
  play(Json::array({{{"out", R"({"type":"done","ok":true})"}}}), "generate.mjs");
  Json args = start_args();
  args["binary"] = "bin/vund";
  const auto before = stdfs::current_path();
  // From the parent of the fixtures' bin folder, "bin/vund" is the fake agent. The working folder
  // belongs to the whole process, so it is put back before the first assertion that could leave
  // the test.
  stdfs::current_path(tarvo::testing::fixture_bin().parent_path());
  const auto started = call("start_vexil_generation", args);
  stdfs::current_path(before);
  ASSERT_TRUE(started) << started.error();
  until_done();
  ASSERT_TRUE(all_finished());
  const auto runs = node_runs();
  ASSERT_EQ(runs.size(), 1u);
  // Index 0 is the script, 1 the project, 2 "--vund" and 3 the agent.
  EXPECT_EQ(runs[0]["argv"][3], fake_agent());
}

// A version manager's shim as `node` first on the search path, and a
// project whose version file names a Node.js of its own: the generator is
// started through the Node.js the shim picks from our folder, and handed
// the agent's command through that Node.js as well.
TEST_F(GenerationTest, AGenerationRunsNoProgramTheProjectsVersionFileNames) {
  // Created by the project's own node as soon as it runs, so its absence at the end proves that it
  // never did.
  const stdfs::path ran = root() / "project-node-ran";
  install_node(root() / "fake");
  // Asked to evaluate code with -e, this node prints its own path, which tells the caller which
  // install the shim picked. Any other call goes on to the fake node, which records the run.
  const std::string node = "if [ \"$1\" = -e ]; then printf %s \"$0\"; exit 0; fi\nexec '" +
                           (root() / "fake" / "node").string() + "' \"$@\"\n";
  write_script(home() / ".asdf" / "shims" / "node", tarvo::testing::version_shim(root() / "installs"));
  write_script(root() / "installs" / "node", "#!/bin/sh\n" + node);
  write_script(project_dir() / "vm" / "bin" / "node", "#!/bin/sh\ntouch '" + ran.string() + "'\n" + node);
  // The shim joins ./vm to the folder of this file, so a `node` started inside the project would
  // be the one that leaves the mark.
  write_file(project_dir() / ".tool-versions", "nodejs path:./vm\n");
  const std::string agent = (root() / "agent" / "vund").string();
  // The first line asks for `node` from the search path. Run as it is from the project, the agent
  // would reach the project's node through the shim.
  write_script(agent, "#!/usr/bin/env node\nprocess.stdout.write('vund 1.0.0');\n");
  set_path((home() / ".asdf" / "shims").string() + ":/usr/bin:/bin");
  play(Json::array({{{"out", R"({"type":"done","ok":true})"}}}), "generate.mjs");
  Json args = start_args();
  args["binary"] = agent;
  const auto started = call("start_vexil_generation", args);
  ASSERT_TRUE(started) << started.error();
  until_done();
  ASSERT_TRUE(all_finished());
  EXPECT_FALSE(stdfs::exists(ran));
  const auto runs = node_runs();
  ASSERT_FALSE(runs.empty());
  // Other runs may come before it; the generator's is the last.
  EXPECT_EQ(runs.back()["cwd"], project_dir().string());
  // The agent is handed over as a command of two parts, the Node.js picked from our folder and
  // then the script, so its first line is not used to find a node.
  const Json command = Json::array({(root() / "installs" / "node").string(), agent});
  EXPECT_EQ(runs.back()["argv"].back(), "--vund-command=" + command.dump());
}

TEST_F(GenerationTest, AnEndWithoutDoneGetsOne) {
  // The last line of error output that is not blank becomes the error, trimmed. Without one the
  // exit code is named, in the language of the request; a process ended by a signal has no exit
  // code and shows "?".
  const struct {
    Json steps;
    const char* language;
    std::string error;
  } cases[] = {
      {Json::array({{{"err", "  falhou aqui  "}}, {{"err", ""}}, {{"exit", 3}}}), "pt-BR", "falhou aqui"},
      {Json::array({{{"exit", 3}}}), "pt-BR", "O gerador do Orvix parou sem concluir (código 3)."},
      {Json::array({{{"exit", 3}}}), "en", "The Orvix generator stopped without finishing (code 3)."},
      {Json::array({{{"signal", 9}}}), "pt-BR", "O gerador do Orvix parou sem concluir (código ?)."},
  };
  for (const auto& c : cases) {
    // Without this, until_done would return on the previous case's "done".
    events_.clear();
    play(c.steps, "generate.mjs");
    Json args = start_args();
    args["language"] = c.language;
    ASSERT_TRUE(call("start_vexil_generation", args)) << c.error;
    const auto events = until_done();
    ASSERT_EQ(events.size(), 1u) << c.error;
    EXPECT_EQ(events[0], (Json{{"requestId", kCanonical}, {"type", "done"}, {"ok", false}, {"cancelled", false},
                               {"error", c.error}}));
    // The next case uses the same id and project, which are refused as long as the old entry
    // stands.
    ASSERT_TRUE(all_finished());
  }
}

TEST_F(GenerationTest, OnePerProjectAndPerId) {
  // Sleeps long enough to be still running during all the calls below.
  play(Json::array({{{"sleep", 30}}}), "generate.mjs");
  ASSERT_TRUE(call("start_vexil_generation", start_args()));
  // Another id for the same project is refused because of the project.
  EXPECT_EQ(call("start_vexil_generation", start_args(kOtherId)).error(),
            "Já existe uma geração do Orvix em andamento para este projeto.");
  stdfs::create_directories(root() / "other");
  // Another project with the same id, spelled in lower case this time, is refused because of the
  // id.
  EXPECT_EQ(call("start_vexil_generation", start_args(kCanonical, root() / "other")).error(),
            "Esta tarefa do Orvix já foi iniciada.");
  // An unknown id and a malformed one are both answered with false, not with an error.
  EXPECT_EQ(call("cancel_vexil_generation", Json{{"requestId", kOtherId}}).value(), (Json{{"cancelled", false}}));
  EXPECT_EQ(call("cancel_vexil_generation", Json{{"requestId", "nope"}}).value(), (Json{{"cancelled", false}}));
  EXPECT_EQ(call("cancel_vexil_generation", Json{{"requestId", kId}}).value(), (Json{{"cancelled", true}}));
  const auto events = until_done();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["error"], "Geração do Orvix cancelada.");
  EXPECT_EQ(events[0]["cancelled"], true);
  ASSERT_TRUE(all_finished());
  // Once the generation has ended, its id is as unknown as any other.
  EXPECT_EQ(call("cancel_vexil_generation", Json{{"requestId", kId}}).value(), (Json{{"cancelled", false}}));
}

// A page loaded anew cancels what the old one started, in every project.
TEST_F(GenerationTest, EveryGenerationIsCancelledAtOnce) {
  play(Json::array({{{"sleep", 30}}}), "generate.mjs");
  stdfs::create_directories(root() / "other");
  ASSERT_TRUE(call("start_vexil_generation", start_args()));
  ASSERT_TRUE(call("start_vexil_generation", start_args(kOtherId, root() / "other")));
  ASSERT_TRUE(cancel_every_generation());
  // The events are counted only after the table is empty, so this also requires each "done" to be
  // sent before its entry goes.
  ASSERT_TRUE(all_finished());
  const auto events = events_.named("tarvo://vexil-progress");
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) EXPECT_EQ(e.payload["cancelled"], true) << e.payload.dump();
}

// Another Tarvo process generating the same project holds its kernel lock:
// this one refuses, and starts once that lock is let go.
TEST_F(GenerationTest, AGenerationHeldByAnotherProcessIsRefused) {
  play(Json::array({{{"sleep", 30}}}), "generate.mjs");
  // Taken on the canonical path. The lock also refuses a second holder within one process, as the
  // second lock_generation below shows, so this test can play the other process itself.
  auto other = tarvo::vexil::lock_generation(stdfs::canonical(project_dir()));
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(call("start_vexil_generation", start_args()).error(), tarvo::vexil::kGenerationRunning);
  EXPECT_EQ(tarvo::vexil::lock_generation(stdfs::canonical(project_dir())).error(),
            tarvo::vexil::kGenerationRunning);
  *other = Fd();
  // The assignment above gives up the lock. The same id and project now start, so the refused call
  // left no entry behind.
  ASSERT_TRUE(call("start_vexil_generation", start_args()));
  EXPECT_EQ(call("cancel_vexil_generation", Json{{"requestId", kId}}).value(), (Json{{"cancelled", true}}));
  ASSERT_EQ(until_done().size(), 1u);
  ASSERT_TRUE(all_finished());
}

TEST_F(GenerationTest, ACancelIgnoredIsForcedOnTheGroup) {
  short_seconds(60);  // the 5 s grace becomes 0.3 s
  const auto pid_file = root() / "generator.pid";
  // The signal is ignored before the pid is written, so once the file has content a SIGTERM can no
  // longer end the script.
  play(Json::array({{{"ignore_term", true}}, {{"pid_file", pid_file.string()}}, {{"sleep", 60}}}), "generate.mjs");
  Json args = start_args();
  args["language"] = "en";
  ASSERT_TRUE(call("start_vexil_generation", args));
  // The file exists a moment before it has content, and std::stoi throws on an empty string.
  ASSERT_TRUE(tarvo::testing::eventually([&] { return stdfs::exists(pid_file) && !read_file(pid_file).empty(); }));
  const pid_t pid = std::stoi(read_file(pid_file));
  EXPECT_EQ(call("cancel_vexil_generation", Json{{"requestId", kCanonical}}).value(), (Json{{"cancelled", true}}));
  const auto events = until_done();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["error"], "Orvix generation cancelled.");
  EXPECT_EQ(events[0]["cancelled"], true);
  EXPECT_TRUE(tarvo::testing::gone_soon(pid));
  ASSERT_TRUE(all_finished());
}

// A generation that never ends is stopped at its deadline, with what it
// started, and its "done" says why.
TEST_F(GenerationTest, AGenerationThatNeverEndsIsStoppedAtItsDeadline) {
  short_seconds(1);  // the hour becomes 3.6 s
  const struct {
    const char* language;
    const char* error;
  } cases[] = {
      {"pt-BR", "A geração do Orvix excedeu o limite de 60 minutos e foi interrompida."},
      {"en", "Orvix generation ran past its 60-minute limit and was stopped."},
  };
  for (const auto& c : cases) {
    events_.clear();
    // A file for each language, so the second round cannot read the pid of the first.
    const auto pid_file = root() / (std::string("generator-") + c.language + ".pid");
    play(Json::array({{{"pid_file", pid_file.string()}}, {{"sleep", 60}}}), "generate.mjs");
    Json args = start_args();
    args["language"] = c.language;
    ASSERT_TRUE(call("start_vexil_generation", args));
    ASSERT_TRUE(tarvo::testing::eventually([&] { return stdfs::exists(pid_file) && !read_file(pid_file).empty(); }));
    const pid_t pid = std::stoi(read_file(pid_file));
    const auto events = until_done();
    ASSERT_EQ(events.size(), 1u) << c.language;
    // A deadline is not a cancel: "cancelled" stays false and only the error tells why it ended.
    // The text names 60 minutes even though the test clock is shorter.
    EXPECT_EQ(events[0], (Json{{"requestId", kCanonical}, {"type", "done"}, {"ok", false}, {"cancelled", false},
                               {"error", c.error}}));
    EXPECT_TRUE(tarvo::testing::gone_soon(pid)) << c.language;
    ASSERT_TRUE(all_finished());
  }
}

// The engine this copy carries, an agent that ignores SIGTERM and sends a
// tool call whose first line is 100,000 characters long, then a cancel: the
// agent goes with the generation, whatever the script was doing.
TEST_F(GenerationTest, NoAgentOutlivesACancel) {
  set_env("TARVO_TEST_VEXIL_ENGINE_OVERLAY", "");
  const auto agent_pid = root() / "agent.pid";
  // The pid file comes after the tool call, so once it exists the long line has been sent and
  // SIGTERM is already ignored.
  const Json script = Json::array({Json::array({
      Json{{"ignore_term", true}},
      Json{{"tool", "bash"}, {"args", {{"command", "node " + std::string(100000, 'x')}}}},
      Json{{"pid_file", agent_pid.string()}},
      Json{{"sleep", 60}},
  })});
  set_env("FAKE_VUND_SCRIPT", script.dump());
  ASSERT_TRUE(call("start_vexil_generation", start_args()));
  ASSERT_TRUE(tarvo::testing::eventually([&] { return stdfs::exists(agent_pid); }));
  const pid_t agent = std::stoi(read_file(agent_pid));
  EXPECT_EQ(call("cancel_vexil_generation", Json{{"requestId", kCanonical}}).value(), (Json{{"cancelled", true}}));
  const auto events = until_done();
  // The engine may report progress before the cancel, so only the last event is checked and not
  // their number.
  EXPECT_EQ(events.back()["cancelled"], true) << events.back().dump();
  EXPECT_TRUE(tarvo::testing::gone_soon(agent));
  ASSERT_TRUE(all_finished());
}

// What the agent sets apart in a session of its own (a tool's daemon whose
// shell has ended) goes with the generation, by a cancel as by its end; the
// map's server that the open script starts is kept.
TEST_F(GenerationTest, WhatTheAgentSetApartGoesButTheMapServerStays) {
  set_env("TARVO_TEST_VEXIL_ENGINE_OVERLAY", "");
  const auto engine = engine_dir();
  ASSERT_TRUE(engine) << engine.error();
  // One round ends by a cancel and the other by itself; the label keeps their pid files apart.
  for (const bool cancelled : {true, false}) {
    const std::string label = cancelled ? "cancelled" : "ended";
    events_.clear();
    const auto apart_file = root() / (label + ".apart.pid");
    const auto server_file = root() / (label + ".server.pid");
    // Only open.mjs is replaced, by a play that records the pid of the server it starts.
    set_env("FAKE_NODE_PLAYS", Json{{"open.mjs", Json::array({{{"server_pid_file", server_file.string()}}})}}.dump());
    // The child in its own session is started before the open script, so when the server's file
    // appears the other one has already been started.
    Json steps = Json::array({Json{{"setsid_child", apart_file.string()}},
                              Json{{"run", Json::array({"node", (*engine / "scripts/open.mjs").string(),
                                                        project_dir().string()})}}});
    // The cancelled round sleeps, so that the cancel finds the agent still running.
    steps.push_back(cancelled ? Json{{"sleep", 60}} : Json{{"end", true}});
    set_env("FAKE_VUND_SCRIPT", Json::array({steps}).dump());
    ASSERT_TRUE(call("start_vexil_generation", start_args())) << label;
    if (cancelled) {
      ASSERT_TRUE(tarvo::testing::eventually([&] { return stdfs::exists(server_file); })) << label;
      EXPECT_EQ(call("cancel_vexil_generation", Json{{"requestId", kCanonical}}).value(), (Json{{"cancelled", true}}));
    }
    EXPECT_EQ(until_done().back().value("cancelled", false), cancelled) << label;
    ASSERT_TRUE(all_finished()) << label;
    const pid_t apart = std::stoi(read_file(apart_file));
    const pid_t server = std::stoi(read_file(server_file));
    EXPECT_TRUE(tarvo::testing::gone_soon(apart, std::chrono::seconds(5))) << label;
    // The server must outlive the generation that started it, in both rounds.
    EXPECT_FALSE(tarvo::testing::process_gone(server)) << label;
    // The server is meant to survive, so the test has to end it itself; killing the other one
    // matters only if the check above failed.
    for (const pid_t pid : {apart, server}) ::kill(pid, SIGKILL);
  }
}

// The whole path with the engine this copy carries (no stand-in scripts):
// the fake agent runs the real scan and build, the generation ends done,
// and the status, open and stop commands read and serve the map it drew.
TEST_F(GenerationTest, TheRealEngineDrawsServesAndStopsAMap) {
  set_env("TARVO_TEST_VEXIL_ENGINE_OVERLAY", "");
  // The engine's status script has two seconds, which the sanitized build on
  // a loaded machine can pass, and its figures are what this reads.
  set_env("TARVO_TEST_VEXIL_SECOND_MS", "15000");
  const auto engine = engine_dir();
  ASSERT_TRUE(engine) << engine.error();
  const auto scripts = (*engine / "scripts").string();
  const auto root = project_dir().string();
  write_file(project_dir() / "src/app.js", "import { total } from './cart.js';\nexport function main() { return total([1, 2]); }\n");
  write_file(project_dir() / "src/cart.js", "export function total(xs) { return xs.reduce((a, b) => a + b, 0); }\n");
  write_file(project_dir() / ".tarvo/orvix/architecture.json",
             R"({"project":{"name":"Shop"},"language":"en","nodes":[{"id":"core","label":"Core","kind":"library","paths":["src/**"],"summary":"Adds things up."}]})");
  // The agent scans first and then builds, as two separate runs of the engine's scripts, before it
  // ends its turn.
  const Json script = Json::array({Json::array({
      Json{{"run", Json::array({"node", scripts + "/scan.mjs", root})}},
      Json{{"run", Json::array({"node", scripts + "/build.mjs", root, "--no-claude-md"})}},
      Json{{"text", "Map drawn."}},
      Json{{"end", true}},
  })});
  set_env("FAKE_VUND_SCRIPT", script.dump());
  ASSERT_TRUE(call("start_vexil_generation", start_args()));
  const auto progress = until_done();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().value("ok", false), true) << progress.back().dump();
  EXPECT_TRUE(all_finished());

  const Json status = invoke("get_vexil_status", project_args()).value();
  EXPECT_EQ(status["available"], true);
  EXPECT_EQ(status["mapReady"], true);
  // The map's own language, from architecture.json, and not the pt-BR of the start request.
  EXPECT_EQ(status["language"], "en");
  // app.js and cart.js.
  EXPECT_EQ(status["codeFiles"], 2);
  // Null because the generation has left the table by now.
  EXPECT_EQ(status["generation"], nullptr);

  const auto opened = invoke("open_vexil", Json{{"projectPath", root}, {"binary", fake_agent()}});
  ASSERT_TRUE(opened) << opened.error();
  // Only the beginning is compared, since the port is not known in advance.
  EXPECT_EQ(opened->at("url").get<std::string>().rfind("http://127.0.0.1:", 0), 0u) << opened->dump();
  EXPECT_EQ(opened->at("askAvailable"), true);
  EXPECT_EQ(opened->at("engine"), "vund");
  // server.json is there while the map is served and gone after the stop, so the two checks
  // together show that stopping really took effect.
  EXPECT_TRUE(stdfs::exists(project_dir() / ".tarvo/orvix/.cache/server.json"));
  const auto stopped = invoke("stop_vexil", project_args());
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(stopped->at("stopped"), true);
  EXPECT_FALSE(stdfs::exists(project_dir() / ".tarvo/orvix/.cache/server.json"));
}

}  // namespace
}  // namespace tarvo::vexil
