// setup_graphify_project and cancel_graphify_setup through tarvo-invoke
// --script, with the fake uv.exe.
#include <algorithm>
#include <fstream>

#include "graphify/setup.h"
#include "graphify/status.h"
#include "graphify_env.h"

namespace tarvo::graphify {
namespace {

namespace stdfs = std::filesystem;

using testing::answer_in;
using testing::events_in;
using testing::GraphifyTest;
using testing::Session;

// Written in upper case on purpose: events must echo the id as it was given, while the marker file
// is named after the lower-case form below.
constexpr const char* kId = "6F1C0D6E-3A6B-4C1E-9F55-3D2B8B5B8F10";
constexpr const char* kCanonicalId = "6f1c0d6e-3a6b-4c1e-9f55-3d2b8b5b8f10";
// The braced spelling is also accepted as an id: a set-up started with it gets as far as the
// refusal for a project that is already busy.
constexpr const char* kOtherId = "{0b5c8a1e-9d2f-4e7a-8c3b-1f6e2d4a5b7c}";
constexpr const char* kCancelled = "A preparação do Graphify foi cancelada.";

class SetupTest : public GraphifyTest {
 protected:
  Json setup_args(const char* id = kId) const {
    return {{"projectPath", project_dir().string()}, {"requestId", id}};
  }
  // The name holds the canonical id, so that a cancel finds the right set-up whichever spelling
  // each call used.
  stdfs::path marker() const { return tmp() / (std::string("tarvo-graphify-cancel-") + kCanonicalId + ".cancel"); }
  // One set-up run to its answer: the progress events and the answer line.
  std::vector<Json> run_setup() {
    // Each run has its own Session, so variables set in the test beforehand are in place when
    // tarvo-invoke starts.
    Session session;
    session.call(1, "setup_graphify_project", setup_args());
    return session.until_answer(1);
  }
  // Joins stage and status, as in "runtime/running", so that the course of a run can be compared
  // as one list.
  std::vector<std::string> stages(const std::vector<Json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e["stage"].get<std::string>() + "/" + e["status"].get<std::string>());
    return out;
  }
};

TEST_F(SetupTest, ASuccessfulSetUp) {
  const auto log = root() / "uv.log";
  set_env("FAKE_UV_LOG", log.string());
  // Only the middle line yields a version: its surrounding blanks are ignored, giving 1.2.30,
  // while "0.9.87-beta" on the first line and the bare x are passed over.
  set_env("FAKE_GRAPHIFY_VERSION_OUT", "graphify 0.9.87-beta\n  graphify 1.2.30  \nx");
  const auto lines = run_setup();
  const Json answer = answer_in(lines);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["indexVerified"], true);
  // The answer is put together while the set-up is still registered, so it reports itself as in
  // progress; the separate status call afterwards sees it ended.
  EXPECT_EQ(answer["ok"]["setupInProgress"], true);
  EXPECT_EQ(answer["ok"]["version"], "1.2.30");
  EXPECT_EQ(status()["setupInProgress"], false);

  const auto events = events_in(lines);
  // Each stage's own line, then the child's lines read while it ran: lines
  // drained after it exited are kept but not forwarded, so a loaded machine
  // may show fewer of them (at most four for the runtime, two for the index).
  const auto seen = stages(events);
  const auto runtime = std::count(seen.begin(), seen.end(), "runtime/running");
  const auto index_lines = std::count(seen.begin(), seen.end(), "index/running");
  // The upper bounds are the stage's own line plus the child's: 1 + 4 for the runtime and 1 + 2
  // for the index.
  EXPECT_TRUE(runtime >= 1 && runtime <= 5 && index_lines >= 1 && index_lines <= 3) << json::dump_compact(Json(seen));
  // The expected list is built from the counted lines, so this checks the order: runtime lines
  // first, then index lines, then a single completion, whatever number of child lines came
  // through.
  std::vector<std::string> expected(static_cast<size_t>(runtime), "runtime/running");
  expected.insert(expected.end(), static_cast<size_t>(index_lines), "index/running");
  expected.push_back("complete/completed");
  EXPECT_EQ(seen, expected);
  for (const auto& e : events) {
    EXPECT_EQ(e["requestId"], kId);
    // The first key of each event must be "at".
    EXPECT_EQ(json::dump_compact(Json(e.items().begin().key())), "\"at\"");
  }
  EXPECT_EQ(events.back()["message"], "Índice validado: 2 nós e 1 relações");

  const std::string text = read_file(record());
  const Json parsed = json::parse_json(text).value();
  // The record on disk is the sorted, indented form of its own content, without a final newline,
  // so the same data gives the same bytes.
  EXPECT_EQ(text, json::dump_sorted_pretty(parsed));
  EXPECT_FALSE(text.ends_with('\n'));
  // The record lists what this run added: one pattern for .gitignore and 28 for .graphifyignore,
  // as neither file existed before.
  EXPECT_EQ(parsed["exclusions"]["gitignore"], Json::array({"graphify-out/"}));
  EXPECT_EQ(parsed["exclusions"]["graphifyignore"].size(), 28u);
  EXPECT_EQ(json::dump_compact(Json{{"k", parsed["managedBy"]}, {"p", parsed["package"]}, {"v", parsed["policyVersion"]}}),
            R"({"k":"tarvo","p":"graphifyy[mcp]","v":"1"})");
  EXPECT_TRUE(parsed["updatedAt"].is_number_integer());

  // The fake writes one JSON object per start, so the number of lines is the number of times uv
  // ran.
  std::ifstream in(log);
  std::vector<Json> runs;
  for (std::string line; std::getline(in, line);) runs.push_back(Json::parse(line));
  // The set-up's probe and two runs, its answer's probe, the status's probe.
  ASSERT_EQ(runs.size(), 5u);
  // Counting from 0, the version probe is run 0, the runtime run 1 and the index run 2. The last
  // one must start in the project folder, because its argument "." names the folder to index.
  const Json& index = runs[2];
  EXPECT_EQ(index["argv"], Json::parse(R"(["tool","run","--from","graphifyy[mcp]==0.9.87","graphify","update","."])"));
  EXPECT_EQ(index["noRefresh"], "1");
  EXPECT_EQ(index["cwd"], project_dir().string());

  // A re-run finds every pattern present.
  ASSERT_TRUE(answer_in(run_setup()).contains("ok"));
  // The second run added nothing, and the record says so with two empty lists, not with the
  // patterns of the first run.
  const Json again = json::parse_json(read_file(record())).value();
  EXPECT_EQ(again["exclusions"], Json::parse(R"({"gitignore":[],"graphifyignore":[]})"));
}

// A uv found through a relative search path entry is looked for from our
// own folder; the runs in the project folder start that same file, never
// the project's namesake, and hand it the path anchored the same way.
TEST_F(SetupTest, AUvFoundThroughARelativeEntryIsTheOneThatRuns) {
  // This folder holds the uv that should be found; the project gets a namesake at the same
  // relative path, bin/uv.exe, which leaves a trace file if it is ever started.
  const auto ours = root() / "ours";
  stdfs::create_directories(ours / "bin");
  stdfs::copy_file(testing::fake_uv_dir() / "uv.exe", ours / "bin" / "uv.exe");
  const auto ran = root() / "project-uv-ran";
  write_script(project_dir() / "bin" / "uv.exe", "#!/bin/sh\ntouch '" + ran.string() + "'\nexit 1\n");
  // uv and what it starts search the path from the project too (the fake
  // itself starts through `env python3`).
  write_script(project_dir() / "bin" / "python3", "#!/bin/sh\ntouch '" + ran.string() + "'\nexit 1\n");
  // The entry "bin" is relative, so what it means depends on the working folder: ours/bin when uv
  // is looked up, but the project's bin if it were resolved again inside the project.
  set_path("bin:/usr/bin:/bin");
  // The lambda limits the changed working folder to the run itself; the checks below come after it
  // has ended.
  const Json answer = [&] {
    const tarvo::testing::WorkingFolder in_ours(ours);
    return answer_in(run_setup());
  }();
  EXPECT_TRUE(answer.contains("ok")) << answer.dump();
  // One trace file serves both decoys, uv.exe and python3, so its absence clears the two of them.
  EXPECT_FALSE(stdfs::exists(ran));
}

TEST_F(SetupTest, ASecondSetUpOfTheProjectFailsAtOnce) {
  // The sleep keeps the index run open for up to 30 s, long enough for the second call to meet it;
  // the cancel below ends it early.
  set_env("FAKE_GRAPHIFY_UPDATE_SLEEP", "30");
  Session session;
  session.call(1, "setup_graphify_project", setup_args());
  // Waiting for the index stage makes sure that the first set-up is registered before the second
  // one is sent. Without it the two could race.
  session.until_stage("index");
  session.call(2, "setup_graphify_project", setup_args(kOtherId));
  const auto lines = session.until_answer(2);
  EXPECT_EQ(answer_in(lines)["error"], "Já existe uma atualização do Graphify em andamento para este projeto.");
  // The refused call sends no progress events of its own, so each event seen here carries the
  // first id.
  for (const auto& e : events_in(lines)) EXPECT_EQ(e["requestId"], kId);
  session.call(3, "cancel_graphify_setup", {{"requestId", kId}});
  const auto rest = session.until_answer(1);
  EXPECT_EQ(answer_in(rest)["error"], kCancelled);
}

// Another window (a process of its own) sees the set-up in progress, and
// one it starts meanwhile is refused as within one.
TEST_F(SetupTest, ASetUpInAnotherProcessFailsAtOnce) {
  set_env("FAKE_GRAPHIFY_UPDATE_SLEEP", "30");
  Session first;
  first.call(1, "setup_graphify_project", setup_args());
  first.until_stage("index");
  // status() starts another tarvo-invoke, so the answer true shows that the mark of a running
  // set-up is visible across processes and not just in the memory of the first.
  EXPECT_EQ(status()["setupInProgress"], true);
  Session second;
  second.call(1, "setup_graphify_project", setup_args(kOtherId));
  EXPECT_EQ(answer_in(second.until_answer(1))["error"],
            "Já existe uma atualização do Graphify em andamento para este projeto.");
  first.call(2, "cancel_graphify_setup", {{"requestId", kId}});
  EXPECT_EQ(answer_in(first.until_answer(1))["error"], kCancelled);
}

TEST_F(SetupTest, ACancelDuringTheIndexRunRestoresTheIgnoreFiles) {
  // An existing file and a missing one cover both ways back: .gitignore must regain its old text,
  // and .graphifyignore, made by the set-up, must disappear.
  write_file(project_dir() / ".gitignore", "target\n");
  set_env("FAKE_GRAPHIFY_UPDATE_SLEEP", "30");
  // No graph may be written, since a ready one would make the set-up keep its exclusions.
  set_env("FAKE_GRAPHIFY_GRAPH", "none");
  Session session;
  session.call(1, "setup_graphify_project", setup_args());
  // By the index stage the ignore files have been changed, which the check below confirms; a
  // cancel sent sooner might leave nothing to restore.
  session.until_stage("index");
  EXPECT_TRUE(stdfs::exists(project_dir() / ".graphifyignore"));
  // The set-up was started with the upper-case id and is cancelled with the lower-case one; both
  // lead to the same marker.
  session.call(2, "cancel_graphify_setup", {{"requestId", kCanonicalId}});
  const auto lines = session.until_answer(1);
  EXPECT_EQ(answer_in(lines)["error"], kCancelled);
  const auto events = events_in(lines);
  // back() on an empty vector is undefined, so the test has to stop here if no event came.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["stage"], "error");
  EXPECT_EQ(events.back()["status"], "failed");
  EXPECT_EQ(events.back()["message"], kCancelled);
  EXPECT_EQ(read_file(project_dir() / ".gitignore"), "target\n");
  EXPECT_FALSE(stdfs::exists(project_dir() / ".graphifyignore"));
  EXPECT_FALSE(stdfs::exists(marker()));
}

// The error is the tool's own output when there is some, cut to 240 characters: "E: " and 237 of
// the 300 x. With both outputs empty a general text names the exit code, which is None for a run
// ended by signal 9. The last two rows exit without an error set, but leave no graph or one
// without "nodes".
TEST_F(SetupTest, FailuresOfTheRunsAndTheGraph) {
  const struct {
    std::vector<std::pair<std::string, std::string>> env;
    std::string error;
  } cases[] = {
      {{{"FAKE_GRAPHIFY_UPDATE_EXIT", "1"}, {"FAKE_GRAPHIFY_UPDATE_OUT", ""}, {"FAKE_GRAPHIFY_GRAPH", "none"},
        {"FAKE_GRAPHIFY_UPDATE_ERR", "E: " + std::string(300, 'x')}},
       "E: " + std::string(237, 'x')},
      {{{"FAKE_GRAPHIFY_UPDATE_SIGNAL", "9"},
        {"FAKE_GRAPHIFY_UPDATE_OUT", ""},
        {"FAKE_GRAPHIFY_UPDATE_ERR", ""},
        {"FAKE_GRAPHIFY_GRAPH", "none"}},
       "O Graphify encerrou com código None."},
      {{{"FAKE_GRAPHIFY_VERSION_EXIT", "2"}, {"FAKE_GRAPHIFY_VERSION_OUT", " "}}, "Resolved 12 packages"},
      {{{"FAKE_GRAPHIFY_GRAPH", "none"}}, "O Graphify terminou sem criar um graph.json válido."},
      {{{"FAKE_GRAPHIFY_GRAPH", R"({"links":[]})"}}, "O arquivo não contém um grafo Graphify reconhecido."},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // A graph left by an earlier row could count as ready and keep the exclusions, so each row
    // starts without the output folder.
    stdfs::remove_all(project_dir() / "graphify-out", ec);
    for (const auto& [name, value] : c.env) set_env(name, value);
    const auto lines = run_setup();
    EXPECT_EQ(answer_in(lines)["error"], c.error);
    const auto events = events_in(lines);
    ASSERT_FALSE(events.empty());
    // The last event must carry the same text as the answer.
    EXPECT_EQ(events.back()["message"], c.error);
    // No graph is ready: the exclusions are taken back.
    EXPECT_FALSE(stdfs::exists(project_dir() / ".gitignore")) << c.error;
    EXPECT_FALSE(stdfs::exists(project_dir() / ".graphifyignore")) << c.error;
    // Rows set different variables, so each one clears its own; otherwise a leftover exit code or
    // signal would decide the next row.
    for (const auto& [name, value] : c.env) unset_env(name.c_str());
  }
}

TEST_F(SetupTest, CredentialsInTheOutputAreMasked) {
  // Standard output is empty so that the messages come from the error stream, whose last line
  // becomes the error.
  set_env("FAKE_GRAPHIFY_UPDATE_OUT", "");
  set_env("FAKE_GRAPHIFY_UPDATE_ERR", "GET /simple  Authorization: Bearer s3cr3t-t0k3n\nretry with token=abc123 failed");
  // uv runs on until the header's line has come as an event: lines read
  // after its end are not forwarded.
  const auto release = root() / "release";
  set_env("FAKE_GRAPHIFY_UPDATE_RELEASE", release.string());
  set_env("FAKE_GRAPHIFY_UPDATE_EXIT", "1");
  set_env("FAKE_GRAPHIFY_GRAPH", "none");
  Session session;
  session.call(1, "setup_graphify_project", setup_args());
  // The expected text shows the masking at work: the double blank shrinks to one, and "Bearer" and
  // the token after it are each replaced. Seeing it also proves that the line was forwarded while
  // uv was still running.
  EXPECT_TRUE(session.event("tarvo://graphify-progress", [](const Json& p) {
    return p["message"] == "GET /simple Authorization: [oculto] [oculto]";
  }));
  // Creating the file lets the fake go on and exit with code 1; doing so before the event was seen
  // would bring back the race.
  write_file(release, "");
  const auto lines = session.until_answer(1);
  EXPECT_EQ(answer_in(lines)["error"], "retry with [oculto] failed");
  for (const auto& line : lines) {
    // Searching the whole serialised line covers all its fields, not just the message.
    const std::string text = json::dump_compact(line);
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    EXPECT_EQ(text.find("abc123"), std::string::npos) << text;
  }
}

TEST_F(SetupTest, WithoutUvNothingIsTouched) {
  set_path("/usr/bin:/bin");
  const auto lines = run_setup();
  EXPECT_EQ(answer_in(lines)["error"], "O Graphify requer uv. Instale-o pelo guia oficial e tente novamente.");
  const auto events = events_in(lines);
  // The single event is the error: the search for uv comes before the first stage is announced and
  // before the ignore files are changed.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["stage"], "error");
  EXPECT_FALSE(stdfs::exists(project_dir() / ".gitignore"));
  EXPECT_FALSE(stdfs::exists(project_dir() / ".graphifyignore"));
}

TEST_F(SetupTest, ALinkedOutputFolderIsRefusedBeforeAnythingRuns) {
  // The log would be created by any start of the fake, so its absence later shows that not one
  // took place.
  const auto log = root() / "uv.log";
  set_env("FAKE_UV_LOG", log.string());
  const auto outside = root() / "elsewhere";
  stdfs::create_directories(outside);
  stdfs::create_symlink(outside, project_dir() / "graphify-out");
  write_file(project_dir() / ".gitignore", "node_modules/\n");
  const auto lines = run_setup();
  EXPECT_EQ(answer_in(lines)["error"],
            "graphify-out é um link simbólico ou junction; não li nem conectei o destino.");
  EXPECT_FALSE(stdfs::exists(log));  // uv never ran, not even for its version
  EXPECT_TRUE(stdfs::is_empty(outside));
  EXPECT_EQ(read_file(project_dir() / ".gitignore"), "node_modules/\n");
  EXPECT_FALSE(stdfs::exists(project_dir() / ".graphifyignore"));
  const auto events = events_in(lines);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["stage"], "error");
}

TEST_F(SetupTest, AnOlderReadyGraphKeepsTheExclusions) {
  // There is a graph but no integration record. That is enough for the exclusions to stay after a
  // failed run, although a preset would be refused for such an index.
  write_file(graph(), R"({"nodes":[],"links":[]})");
  set_env("FAKE_GRAPHIFY_GRAPH", "none");
  set_env("FAKE_GRAPHIFY_UPDATE_EXIT", "3");
  // Empty outputs leave no line to quote, so the general text with the exit code is used: Some(3)
  // here, against None for a run ended by a signal.
  set_env("FAKE_GRAPHIFY_UPDATE_OUT", "");
  set_env("FAKE_GRAPHIFY_UPDATE_ERR", "");
  EXPECT_EQ(answer_in(run_setup())["error"], "O Graphify encerrou com código Some(3).");
  EXPECT_TRUE(stdfs::exists(project_dir() / ".gitignore"));
}

TEST_F(SetupTest, TheTimeLimitEndsTheRun) {
  set_env("FAKE_GRAPHIFY_UPDATE_SLEEP", "30");
  // The limit is shortened to 1.5 s, well below the 30 s sleep. The message still speaks of 20
  // minutes, as its text does not follow the override.
  set_env("TARVO_TEST_GRAPHIFY_RUN_MS", "1500");
  EXPECT_EQ(answer_in(run_setup())["error"],
            "A atualização do Graphify excedeu 20 minutos. Tente novamente com um projeto menor.");
}

TEST_F(SetupTest, ALineThatNeverEndsEndsTheRun) {
  // The variable does two jobs: it turns on the endless line and names the file from which the
  // process id is read below.
  const auto pid_file = root() / "uv.pid";
  set_env("FAKE_GRAPHIFY_UPDATE_ENDLESS_LINE", pid_file.string());
  EXPECT_EQ(answer_in(run_setup())["error"],
            "A atualização do Graphify foi interrompida: uma linha da saída do uv passou de 1 MiB.");
  // An error answer alone would not show that the child ended, so the process itself must be gone
  // shortly after.
  EXPECT_TRUE(tarvo::testing::gone_soon(std::stoi(read_file(pid_file))));
}

TEST_F(SetupTest, CancelMarkers) {
  Session session;
  session.call(1, "cancel_graphify_setup", {{"requestId", "not-a-uuid"}});
  EXPECT_EQ(answer_in(session.until_answer(1))["error"], "Identificador de tarefa inválido.");
  session.call(2, "setup_graphify_project", setup_args("nope"));
  EXPECT_EQ(answer_in(session.until_answer(2))["error"], "Identificador de tarefa inválido.");
  // The urn:uuid: spelling is reduced to the canonical id as well, which is why marker() finds the
  // file. No set-up is running, yet the cancel succeeds and leaves a marker.
  session.call(3, "cancel_graphify_setup", {{"requestId", std::string("urn:uuid:") + kCanonicalId}});
  EXPECT_EQ(answer_in(session.until_answer(3))["ok"], nullptr);
  const std::string stamp = read_file(marker());
  EXPECT_FALSE(stamp.empty());
  // The marker's content is made of digits alone.
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
  // A set-up wipes a cancel asked before it began.
  session.call(4, "setup_graphify_project", setup_args());
  EXPECT_TRUE(answer_in(session.until_answer(4)).contains("ok"));
  EXPECT_FALSE(stdfs::exists(marker()));

  write_file(root() / "victim", "keep");
  // The link stands where the marker would be written. The cancel must fail on it and not follow
  // it, or the text of the file behind it would be replaced.
  stdfs::create_symlink(root() / "victim", marker());
  session.call(5, "cancel_graphify_setup", {{"requestId", kId}});
  EXPECT_EQ(answer_in(session.until_answer(5))["error"],
            "Não consegui solicitar o cancelamento: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(root() / "victim"), "keep");
}

TEST_F(SetupTest, AnAbnormalEndLeavesNothingRegistered) {
  auto context = tarvo::testing::test_context();
  set_env("TARVO_TEST_GRAPHIFY_FAULT", "exclusions");
  // Called in the test process and not through a Session, so that the exception reaches the test
  // and the registration can be checked in the same process.
  EXPECT_THROW((void)setup_graphify_sync(AppHandle(context), project_dir(), kId), std::runtime_error);
  EXPECT_FALSE(setup_in_progress(project_dir()));
  EXPECT_FALSE(stdfs::exists(marker()));
  // The fault would strike again if it stayed set. The run after it shows that the project can be
  // set up once more, which a registration left behind would refuse.
  unset_env("TARVO_TEST_GRAPHIFY_FAULT");
  const auto again = setup_graphify_sync(AppHandle(context), project_dir(), kId);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->index_verified);
}

}  // namespace
}  // namespace tarvo::graphify
