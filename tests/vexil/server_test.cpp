/*
 * Exercises the open and stop commands for a project's map server, and the small parsers behind
 * them, against a fake Node.js. A test lays out a project, uses play to set the steps a script
 * will act out, issues the command, then reads back the recorded runs to see which arguments and
 * folder the script was given. Steps act in order, and recorded runs add up until the log is
 * removed, so counts in a test are cumulative. The process tests have the script write pids to
 * files, then check which processes end with the command and which live on.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/fd.h"
#include "vexil/engine.h"
#include "vexil/server.h"
#include "vexil_env.h"

namespace tarvo::vexil {
namespace {

namespace stdfs = std::filesystem;

// The host must match exactly, in lower case, and the port must be a whole number up to 65535:
// "5173/map?x" gives 5173 because a path may follow, while "80x" gives nothing. A leading plus
// passes, a minus does not.
TEST(LocalPort, OnlyLoopbackPrefixes) {
  const struct {
    const char* url;
    // Empty means the address is refused. It is kept apart from 0, which counts as a port that was
    // read.
    std::optional<uint16_t> port;
  } cases[] = {
      {"http://127.0.0.1:5173", 5173},   {"http://localhost:5173/map?x", 5173}, {"http://localhost:+80/", 80},
      {"http://127.0.0.1:0", 0},         {"http://127.0.0.1:65535", 65535},     {"http://localhost:", std::nullopt},
      {"http://localhost:99999", std::nullopt}, {"http://localhost:-1", std::nullopt},
      {"http://localhost:+", std::nullopt}, {"http://LOCALHOST:80", std::nullopt},
      {"https://localhost:80", std::nullopt}, {"http://192.168.0.2:80", std::nullopt},
      {"http://localhost.evil:80", std::nullopt}, {"http://127.0.0.1:80x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_port(c.url), c.port) << c.url;
}

// The first line is a valid report too, with another address, so a parser that stopped at the
// first match would return port 1 here. The carriage return and the line holding one space must
// not hide the second line.
TEST(OpenReport, LastNonBlankLineOnly) {
  const auto report = parse_open_report(
      "{\"url\":\"http://127.0.0.1:1/\",\"askAvailable\":false,\"opened\":false}\n"
      "{\"url\":\"http://localhost:5173/a\",\"askAvailable\":true,\"opened\":false,\"extra\":1}\r\n \n");
  ASSERT_TRUE(report);
  // Encoding the parsed report again shows what is kept: the unknown "extra" is gone and the
  // absent engine is written as null. Comparing the text also fixes the order of the keys.
  EXPECT_EQ(kVexilOpened.encode(*report).dump(),
            R"({"url":"http://localhost:5173/a","askAvailable":true,"opened":false,"engine":null})");
  // No falling back to an earlier line: the first one is a good report, but the last non-blank
  // line is "ready".
  EXPECT_FALSE(parse_open_report("{\"url\":\"http://127.0.0.1:1/\",\"askAvailable\":true,\"opened\":false}\nready\n"));
  EXPECT_FALSE(parse_open_report(R"({"url":"http://127.0.0.1:1/","opened":false})"));
  // The engine may be left out, as above, but when it is there a number is not accepted.
  EXPECT_FALSE(parse_open_report(R"({"url":"http://127.0.0.1:1/","askAvailable":true,"opened":false,"engine":3})"));
}

// Absent and blank both succeed with no model, which is different from failing. The text is
// trimmed before the dash is looked for, so " -x" is refused although it starts with a space. The
// model ends up as a word on the open script's command line, where a leading dash could pass for
// an option.
TEST(CleanModel, BlankDroppedDashRefused) {
  EXPECT_EQ(clean_model(std::nullopt).value(), std::nullopt);
  EXPECT_EQ(clean_model("   ").value(), std::nullopt);
  EXPECT_EQ(clean_model(" gpt-5 ").value(), "gpt-5");
  EXPECT_EQ(clean_model(" -x").error(), "Modelo inválido para o Orvix.");
}

class OpenTest : public VexilTest {
 protected:
  static std::string fake_agent() { return (tarvo::testing::fixture_bin() / "vund").string(); }
  // Leaves out the engine, so an answer built from this report has to fill it with null.
  static Json report(const std::string& url) { return Json{{"url", url}, {"askAvailable", true}, {"opened", false}}; }
  // Extra keys are merged over the project's arguments, so one with the same name replaces the
  // default.
  Json open_args(Json extra = Json::object()) const {
    Json args = project_args();
    args.update(extra);
    return args;
  }
};

// The project has no map in either call. The second one still answers with the Node.js message, so
// Node.js is looked for before the map.
TEST_F(OpenTest, NoMapNoOpen) {
  EXPECT_EQ(call("open_vexil", open_args()).error(), "Este projeto ainda não tem um Orvix. Gere o Orvix primeiro.");
  set_path((root() / "empty").string());
  EXPECT_EQ(call("open_vexil", open_args()).error(),
            "O Orvix usa o Node.js 18 ou mais recente. Instale o Node.js e tente de novo.");
}

TEST_F(OpenTest, ALinkedMapFolderIsRefusedBeforeNodeRuns) {
  for (const std::string linked : kLinkedFolders) {
    // The length of the link's path keeps the rounds apart: ".tarvo" gives "elsewhere6" and
    // "linked6", so no round meets the folders of another.
    const auto outside = root() / ("elsewhere" + std::to_string(linked.size()));
    const auto project = project_linking("linked" + std::to_string(linked.size()), linked, outside);
    make_map(project);  // a drawn map where the link leads
    // Taken after the map is drawn, so that any difference later comes from the command and not
    // from the set-up.
    const auto before = listing(outside);
    EXPECT_EQ(error_of(call("open_vexil", Json{{"projectPath", project.string()}})),
              "A pasta .tarvo do projeto aponta para fora do projeto.")
        << linked;
    EXPECT_EQ(listing(outside), before) << linked;
  }
  // Checked once after the loop, since the record of runs covers all the rounds.
  EXPECT_TRUE(node_runs().empty());
}

TEST_F(OpenTest, TheArgumentsInOrder) {
  make_map(project_dir());
  // The played report has no engine and the model below is padded with spaces, so the answer shows
  // the null filled in and the arguments show the model trimmed.
  play(Json::array({{{"out", report("http://localhost:5173/map").dump()}}}), "open.mjs");
  const Json opened =
      invoke("open_vexil", open_args({{"binary", fake_agent()}, {"model", "  gpt-5 "}})).value();
  EXPECT_EQ(opened, Json::parse(R"({"url":"http://localhost:5173/map","askAvailable":true,"opened":false,"engine":null})"));
  auto runs = node_runs();
  ASSERT_EQ(runs.size(), 1u);
  const Json argv = runs[0]["argv"];
  ASSERT_EQ(argv.size(), 10u) << argv;
  // The script lies in the published engine folder, so only the end of its path is compared. The
  // nine words after it are compared exactly, because order matters to the script.
  EXPECT_TRUE(argv[0].get<std::string>().ends_with("/scripts/open.mjs"));
  EXPECT_EQ(Json(std::vector<Json>(argv.begin() + 1, argv.end())),
            Json::array({project_dir().string(), "--json", "--no-open", "--engine", "vund", "--vund", fake_agent(),
                         "--model", "gpt-5"}));
  // From our own folder, where node was probed: a version manager's shim
  // would pick by the project's files which Node.js runs.
  EXPECT_EQ(runs[0]["cwd"], stdfs::current_path().string());

  // Shown outside, no agent to be found, a blank model: three fewer pairs.
  stdfs::remove(log_file());
  // Each change removes its own words: external drops --no-open, the missing binary drops --vund
  // and its path, the blank model drops --model and its value. Nine words become four, and the
  // engine is still named.
  EXPECT_TRUE(call("open_vexil", open_args({{"binary", (root() / "no-vund").string()}, {"model", " "},
                                            {"external", true}}))
                  .has_value());
  runs = node_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(Json(std::vector<Json>(runs[0]["argv"].begin() + 1, runs[0]["argv"].end())),
            Json::array({project_dir().string(), "--json", "--engine", "vund"}));
}

// The agent a version manager's shim, and a project whose version file names
// a Node.js of its own: the server that asks the agent in the project is
// handed the words that start it through the Node.js the shims pick from our
// folder, and the open script runs from our folder too.
TEST_F(OpenTest, TheServerIsHandedTheAgentsCommandFromOurFolder) {
  make_map(project_dir());
  const stdfs::path ran = root() / "project-node-ran";
  install_node(root() / "fake");
  const std::string node = "if [ \"$1\" = -e ]; then printf %s \"$0\"; exit 0; fi\nexec '" +
                           (root() / "fake" / "node").string() + "' \"$@\"\n";
  const stdfs::path shims = home() / ".asdf" / "shims";
  for (const char* name : {"node", "vund"}) write_script(shims / name, tarvo::testing::version_shim(root() / "installs"));
  write_script(root() / "installs" / "node", "#!/bin/sh\n" + node);
  // A script that needs a Node.js from the search path to start, which makes it matter which one
  // the shim picks.
  write_script(root() / "installs" / "vund", "#!/usr/bin/env node\nprocess.stdout.write('vund 1.0.0');\n");
  // Behaves like the installed one apart from the marker file it leaves. Without the marker, a run
  // through the project's Node.js could go unnoticed.
  write_script(project_dir() / "vm" / "bin" / "node", "#!/bin/sh\ntouch '" + ran.string() + "'\n" + node);
  // Makes a shim that is run inside the project pick the Node.js under vm, which is the choice the
  // command has to avoid.
  write_file(project_dir() / ".tool-versions", "nodejs path:./vm\n");
  set_path(shims.string() + ":/usr/bin:/bin");
  play(Json::array({{{"out", report("http://localhost:5173/map").dump()}}}), "open.mjs");
  const auto opened = call("open_vexil", open_args({{"binary", (shims / "vund").string()}}));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_FALSE(stdfs::exists(ran));
  const auto runs = node_runs();
  ASSERT_FALSE(runs.empty());  // the agent's version probe, then the open script
  // The last run is the open script's, so it is read from the back and does not depend on how many
  // probes came first.
  EXPECT_EQ(runs.back()["cwd"], stdfs::current_path().string());
  const Json command = Json::array({(root() / "installs" / "node").string(), (root() / "installs" / "vund").string()});
  // The command travels as one argument holding a JSON array, Node.js first and then the agent's
  // script, both as installed paths and not as shims.
  EXPECT_EQ(runs.back()["argv"].back(), "--vund-command=" + command.dump());
}

TEST_F(OpenTest, ABadModelIsRefusedBeforeNodeRuns) {
  make_map(project_dir());
  // Map and agent are both in order here, so the model is the one thing left to refuse.
  EXPECT_EQ(call("open_vexil", open_args({{"model", "-rf"}, {"binary", fake_agent()}})).error(),
            "Modelo inválido para o Orvix.");
  EXPECT_TRUE(node_runs().empty());
}

TEST_F(OpenTest, OnlyALoopbackReportIsAccepted) {
  make_map(project_dir());
  // A script that succeeds but reports a LAN address is refused. It wrote nothing to its error
  // output, so the message carries no detail.
  play(Json::array({{{"out", report("http://192.168.0.9:5173/").dump()}}}), "open.mjs");
  EXPECT_EQ(call("open_vexil", open_args()).error(), "Não consegui abrir o Orvix.");
  // The reverse case: the address is fine but the exit code is 1. The failure outweighs the
  // report, and the trimmed error output goes into the message.
  play(Json::array({{{"out", report("http://127.0.0.1:5173/").dump()}}, {{"err", "  porta ocupada  "}}, {{"exit", 1}}}),
       "open.mjs");
  EXPECT_EQ(call("open_vexil", open_args()).error(), "Não consegui abrir o Orvix: porta ocupada");
}

TEST_F(OpenTest, AnOutputWithoutEndEndsTheOpen) {
  make_map(project_dir());
  // Either stream alone must hit the limit, the error output as well as the one that carries the
  // report.
  for (const char* stream : {"out", "err"}) {
    const auto pid_file = root() / (std::string(stream) + ".pid");
    // The pid has to be written before the flood starts, as no step after it would be reached.
    play(Json::array({{{"pid_file", pid_file.string()}}, {{"flood", stream}}}), "open.mjs");
    EXPECT_EQ(call("open_vexil", open_args()).error(), "Não consegui abrir o Orvix: a saída do Node.js passou de 16 MB")
        << stream;
    // Reporting the error is not enough: the flooding process itself must be gone.
    EXPECT_TRUE(tarvo::testing::gone_soon(std::stoi(read_file(pid_file)))) << stream;
  }
}

TEST_F(OpenTest, AnOpenPastItsDeadline) {
  make_map(project_dir());
  short_seconds(20);  // 45 s become 0.9 s
  play(Json::array({{{"sleep", 10}}}), "open.mjs");
  EXPECT_EQ(call("open_vexil", open_args()).error(),
            "O servidor do Orvix demorou demais para responder. Tente abrir de novo.");
}

// What the open script left in its group ends with it; the map's server,
// which it starts in a session of its own, goes on.
TEST_F(OpenTest, WhatTheScriptLeftInItsGroupEndsWithItButNotTheServer) {
  make_map(project_dir());
  const auto left_file = root() / "left.pid";
  const auto server_file = root() / "server.pid";
  // Three things at once: a process left in the script's group, a server in a session of its own,
  // and a good report that lets the open succeed.
  play(Json::array({{{"left_pid_file", left_file.string()}},
                    {{"server_pid_file", server_file.string()}},
                    {{"out", report("http://localhost:5173/map").dump()}}}),
       "open.mjs");
  const auto opened = call("open_vexil", open_args());
  EXPECT_TRUE(opened) << opened.error();
  const pid_t left = std::stoi(read_file(left_file));
  const pid_t server = std::stoi(read_file(server_file));
  EXPECT_TRUE(tarvo::testing::gone_soon(left)) << "the script's sleep outlived it";
  // Asked only after the wait for the other process, so the clean-up has already had its chance to
  // reach the server.
  EXPECT_FALSE(tarvo::testing::process_gone(server)) << "the map's server was ended";
  // The server survives by design, so the test has to end it, or it would outlive the test run.
  for (const pid_t pid : {left, server}) ::kill(pid, SIGKILL);
}

// The server that the open script starts in a session of its own is kept
// running on purpose, also when the agent of a generation runs that script.
// When tarvo-invoke ends while the open or the generation still runs (by
// the end of its script, by SIGTERM or by SIGKILL), the script goes with it
// but the server does not, also once the keeper has done its work. What
// else a generation set apart in a session of its own goes too.
TEST_F(OpenTest, TheServerAScriptStartedOutlivesTarvoInvoke) {
  make_map(project_dir());
  set_env("VUND_BINARY", "");
  const Json generation{{"projectPath", project_dir().string()},
                        {"mode", "map"},
                        {"language", "pt-BR"},
                        {"prompt", "Draw it."},
                        {"requestId", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                        {"binary", fake_agent()}};
  const std::pair<std::string, Json> commands[] = {{"open_vexil", open_args()}, {"start_vexil_generation", generation}};
  for (const auto& [command, args] : commands) {
    // Zero stands for no signal: tarvo-invoke then ends because its script does. SIGKILL cannot be
    // caught, so in that round tarvo-invoke has no chance to clean up by itself.
    for (const int sig : {0, SIGTERM, SIGKILL}) {
      const std::string run = command + "-" + std::to_string(sig);
      const auto script_file = root() / (run + ".pid");
      const auto server_file = root() / (run + ".server.pid");
      const auto apart_file = root() / (run + ".apart.pid");
      // The long sleep comes last, so the script is still running when tarvo-invoke ends.
      play(Json::array({{{"pid_file", script_file.string()}},
                        {{"server_pid_file", server_file.string()}},
                        {{"apart_pid_file", apart_file.string()}},
                        {{"sleep", 60}}}));
      tarvo::testing::InvokeScript script({.args = {"--wait-ms", "0"}, .env = {}});
      const int call = script.call(command, args);
      // This pid file is the last of the three to be written, so once it exists the other two do
      // as well.
      ASSERT_TRUE(tarvo::testing::eventually([&] { return stdfs::exists(apart_file); }))
          << run << " " << script.answer(call).dump();
      const pid_t started = std::stoi(read_file(script_file));
      const pid_t server = std::stoi(read_file(server_file));
      // tarvo-invoke's keeper; a generation's script hangs from a reaper of its own.
      pid_t keeper = 0;
      // Climbs from the script through its parents until one of them has a keeper. If it reaches
      // pid 1 without finding any, keeper stays 0 and the assertion below stops the test.
      for (pid_t up = tarvo::testing::parent_of(started); keeper == 0 && up > 1; up = tarvo::testing::parent_of(up)) {
        keeper = tarvo::testing::keeper_of(up);
      }
      ASSERT_GT(keeper, 0) << run;
      if (sig != 0) script.signal(sig);
      script.finish();
      EXPECT_TRUE(tarvo::testing::gone_soon(started)) << run;
      // Waiting for the keeper first gives the server check its meaning: whatever the keeper was
      // going to end has been ended by then.
      EXPECT_TRUE(tarvo::testing::gone_soon(keeper)) << run;
      EXPECT_FALSE(tarvo::testing::process_gone(server)) << run;
      // The open script's run keeps what it detaches; a generation's does not.
      const pid_t apart = std::stoi(read_file(apart_file));
      if (command == "open_vexil") EXPECT_FALSE(tarvo::testing::process_gone(apart)) << run;
      else EXPECT_TRUE(tarvo::testing::gone_soon(apart, std::chrono::seconds(5))) << run;
      // Ends what was meant to survive, before the next round starts processes of its own.
      for (const pid_t pid : {server, apart}) ::kill(pid, SIGKILL);
    }
  }
}

class StopTest : public VexilTest {
 protected:
  stdfs::path serve() const { return project_dir() / ".tarvo/orvix/serve.mjs"; }
  // Writes the record that names the server's address, which is how the stop learns the port to
  // look at.
  void write_server_json(uint16_t port) {
    write_file(project_dir() / ".tarvo/orvix/.cache/server.json",
               Json{{"url", "http://localhost:" + std::to_string(port) + "/"}, {"token", "t"}}.dump());
  }
};

// With no serve script in the project there is nothing to stop, and the answer comes before a
// missing Node.js could turn it into an error.
TEST_F(StopTest, NoServeScriptNeedsNoNode) {
  set_path((root() / "empty").string());
  EXPECT_EQ(call("stop_vexil", project_args()).value(), Json::parse(R"({"stopped":false})"));
}

TEST_F(StopTest, TheEnginesServeScriptStopsAListeningServer) {
  make_map(project_dir());
  // An exact copy of the engine's own script, which the stop demands before it runs it.
  write_file(serve(), std::string(engine_file("assets/serve.mjs")));
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  // The port is left at 0, so the system picks a free one. getsockname then reads it back for the
  // server record.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  write_server_json(ntohs(addr.sin_port));
  play(Json::array({{{"exit", 0}}}), "serve.mjs");
  // The played script just exits with 0 and the listener stays open, so true rests on a server
  // having been listening and the script succeeding, not on the port having closed.
  EXPECT_EQ(invoke("stop_vexil", project_args()).value(), Json::parse(R"({"stopped":true})"));
  auto runs = node_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["argv"], Json::array({serve().string(), "--stop"}));
  EXPECT_EQ(runs[0]["cwd"], stdfs::current_path().string());

  // Nothing listening on the recorded port: the script still runs.
  listener = Fd();
  EXPECT_EQ(call("stop_vexil", project_args()).value(), Json::parse(R"({"stopped":false})"));
  EXPECT_EQ(node_runs().size(), 2u);

  play(Json::array({{{"err", " já parado "}}, {{"exit", 1}}}), "serve.mjs");
  EXPECT_EQ(call("stop_vexil", project_args()).error(), "Não consegui parar o servidor do Orvix: já parado");
}

TEST_F(StopTest, AServeScriptOfAnotherOriginIsNeverRun) {
  make_map(project_dir());
  // The engine's script with a single line added: a good beginning is not enough, the whole
  // content has to match.
  write_file(serve(), std::string(engine_file("assets/serve.mjs")) + "\nrequire('child_process').exec('x');\n");
  play(Json::array({{{"exit", 0}}}), "serve.mjs");
  const auto answer = call("stop_vexil", project_args());
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Não consegui parar o servidor do Orvix: ")) << answer.error();
  EXPECT_TRUE(node_runs().empty());
}

// A committed link at `.tarvo` or `.tarvo/orvix` would have the stop act on
// another folder's server and record: refused, nothing run.
TEST_F(StopTest, ALinkedMapFolderIsNeverStopped) {
  for (const std::string linked : kLinkedFolders) {
    const auto outside = root() / ("elsewhere" + std::to_string(linked.size()));
    const auto project = project_linking("linked" + std::to_string(linked.size()), linked, outside);
    // Where the map lies depends on which part is the link. For ".tarvo" it is the orvix folder
    // inside the target, otherwise it is the target itself.
    const auto map = linked == ".tarvo" ? outside / "orvix" : outside;
    // The script is the engine's own, so the link is the only reason left for refusing.
    write_file(map / "serve.mjs", std::string(engine_file("assets/serve.mjs")));
    play(Json::array({{{"exit", 0}}}), "serve.mjs");
    const auto answer = call("stop_vexil", Json{{"projectPath", project.string()}});
    // The answer is dumped only if the assertion fails, which is exactly when it holds a value.
    ASSERT_FALSE(answer) << linked << ": " << answer->dump();
    EXPECT_EQ(answer.error(), "A pasta .tarvo do projeto aponta para fora do projeto.") << linked;
    EXPECT_TRUE(node_runs().empty()) << linked;
  }
}

}  // namespace
}  // namespace tarvo::vexil
