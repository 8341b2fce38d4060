// The four batch commands end to end: tarvo-invoke --script drives the
// registry as the window does; `node` is the fake of tests/fixtures/builder,
// which runs the test host or the real host script on the real node.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "builder/commands.h"
#include "builder/host_run.h"
#include "builder/identity.h"
#include "builder/journal.h"
#include "builder/run.h"
#include "builder/runner_state.h"
#include "support/fs.h"
#include "support/process.h"
#include "support/text.h"
#include "testlib/git_repo.h"
#include "testlib/invoke_script.h"
#include "testlib/no_wait.h"

namespace tarvo::builder {
namespace {

namespace stdfs = std::filesystem;
using std::chrono::seconds;

// One tarvo-invoke --script process fed line by line, with the batches'
// long waits: the test can wait for an answer (or a file) before it sends
// the next call.
class InvokeSession : public testing::InvokeScript {
 public:
  // Both limits are two minutes: 120000 ms on the process's side, 120 s on the test's.
  InvokeSession() : InvokeScript({.args = {"--wait-ms", "120000"}, .env = {}, .wait = seconds(120)}) {}
};

// Gives each test the fake node first on the search path, an empty host folder and builders for
// request bodies. Tests set their FAKE_ variables before they make an InvokeSession, so that the
// process it starts inherits them.
class BuilderCommandsTest : public testing::GitRepoTest {
 protected:
  void SetUp() override {
    GitRepoTest::SetUp();
    // Looked up before prepend_path below; afterwards the search would find the fake, which would
    // then be told that it is the real node itself.
    const auto node = process::find_on_path("node");
    ASSERT_TRUE(node) << "node is not installed";
    set_env("FAKE_NODE_REAL", node->string());
    set_env("FAKE_NODE_LOG", (root() / "node.log").string());
    set_env("FAKE_NODE_HOST", (testing::fixtures_dir() / "builder" / "test-host.mjs").string());
    prepend_path(testing::fixtures_dir() / "builder");
    // Made here because some tests put claim files in it before a command has run, and one checks
    // that it is still empty at the end.
    stdfs::create_directories(host_folder());
  }

  // Claims, cancel flags and event logs stand here side by side, each named by the batch id plus a
  // suffix such as ".started.json" or ".cancel".
  stdfs::path host_folder() const { return root() / "xdg-data" / "com.darvel.vundstudio" / "parallel-host"; }
  static std::string agent() { return (testing::fixtures_dir() / "builder" / "fake-agent.mjs").string(); }
  // Uses the program's own run_identity, so the file names the tests build follow its rule.
  // value() needs a valid identity: a requestedAt of 0 is refused by the command and must not be
  // passed here.
  static std::string batch_id(const std::string& goal, uint64_t at) { return run_identity(goal, at).value(); }

  // Arguments for a run of two tasks, a and b, in a single wave. Keys in `more` replace those of
  // the default body, so a test names just what differs.
  Json request(const std::string& goal, uint64_t at, Json more = Json::object()) const {
    // The waves are spelled with Json::array because a brace list holding one pair of strings,
    // {{"a", "b"}}, would be read as an object with the key "a".
    Json body{{"goalId", goal},
              {"requestedAt", at},
              {"binary", agent()},
              {"cwd", project_dir().string()},
              {"tasks", {{{"id", "a"}, {"objective", "Faça a."}}, {{"id", "b"}, {"objective", "Faça b."}}}},
              {"taskIds", {"a", "b"}},
              {"waves", Json::array({Json::array({"a", "b"})})}};
    // update works on the top level: a given "tasks" replaces the whole list and is not merged
    // with it. A test that changes the tasks therefore passes matching "taskIds" and "waves" too.
    body.update(more);
    return Json{{"request", body}};
  }
  // The receipt, progress and cancel commands take these two keys directly, without the "request"
  // wrapper that a run needs.
  static Json identity(const std::string& goal, uint64_t at) { return Json{{"goalId", goal}, {"requestedAt", at}}; }

  // How many times the host was started for this batch.
  size_t host_starts(const std::string& goal, uint64_t at) const {
    // If the log does not exist, the first getline fails and the count is 0, which is what the
    // tests of a refused node expect.
    std::ifstream log(root() / "node.log");
    size_t starts = 0;
    for (std::string line; std::getline(log, line);) {
      // A start is a line with both the host script's name and this batch's cancel file. The
      // script name alone would also count other batches of the same session.
      if (line.find("deskrunParallelHost.mjs") != std::string::npos &&
          line.find(batch_id(goal, at) + ".cancel") != std::string::npos) {
        ++starts;
      }
    }
    return starts;
  }

  // Picks the payloads of one goal's progress events out of the session's lines, in the order they
  // came.
  static std::vector<Json> progress_events(const std::vector<Json>& lines, const std::string& goal) {
    std::vector<Json> out;
    for (const auto& line : lines) {
      // The event name is compared first, with "" standing in where a line has none, so the
      // payload is read only from lines that are progress events.
      if (line.value("event", "") == kProgressEventName && line["payload"].value("goalId", "") == goal) {
        out.push_back(line["payload"]);
      }
    }
    return out;
  }

  // A host whose output passes a bound (`mode` of the fake host) has its
  // whole group ended, and the batch ends uncertain with `why`; the progress
  // line before it was relayed.
  void expect_host_cut(const char* mode, const std::string& goal, std::string_view why) {
    // The fake host leaves a pid here, which lets the test look for the process after the batch
    // has answered.
    const auto pid_file = root() / "host.pid";
    // Without a goal suffix the mode is not tied to one batch; FAKE_HOST_MODE_g_wait and its like,
    // used elsewhere, name a single goal.
    set_env("FAKE_HOST_MODE", mode);
    set_env("FAKE_HOST_PID", pid_file.string());
    InvokeSession session;
    session.call("cut", "run_parallel_builder_batch", request(goal, 1));
    const Json answer = session.answer("cut")["ok"];
    EXPECT_EQ(answer["stage"], "uncertain");
    EXPECT_EQ(answer["message"], std::string(kNoVerifiableReceipt) + std::string(why));
    // A process that has just been killed may take a moment to vanish, so its end is awaited
    // rather than checked once. The cap of 64 bytes is ample for a pid.
    EXPECT_TRUE(testing::gone_soon(std::stoi(fs::read_capped(pid_file, 64).value())));
    EXPECT_EQ(progress_events(session.lines(), goal).size(), 1u);
    session.finish();
  }

  static constexpr const char* kProgressEventName = "tarvo://builder-progress";
};

// Yields the pid of a process that has ended. The child is reaped by waitpid before the pid is
// returned; unreaped, it would remain a zombie and still be found by its pid.
pid_t dead_pid() {
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and stream flushing inherited from the test program, which must
  // happen once, in the parent.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Walks one session through the states of a claim: invalid identity, finished run, empty claim,
// claim of a dead process, and a live run that is asked for twice and then cancelled.
TEST_F(BuilderCommandsTest, EachIdentityRunsOnceThroughTarvoInvoke) {
  set_env("FAKE_HOST_MODE_g_wait", "wait-cancel");
  set_env("FAKE_HOST_READY", (root() / "ready").string());
  // An empty claim stands for a start that stopped before its content was written. It answers with
  // an error, unlike the complete claim below, whose dead pid yields an uncertain result.
  write_file(host_folder() / (batch_id("g_empty", 1) + ".started.json"), "");
  write_file(host_folder() / (batch_id("g_dead", 1) + ".started.json"),
             Json{{"goalId", "g_dead"}, {"pid", dead_pid()}, {"requestedAt", 1}, {"schema", 1},
                  {"startedAt", unix_time_ms()}, {"status", "running"}}
                 .dump());
  InvokeSession session;

  session.call("zero", "run_parallel_builder_batch", request("g_zero", 0));
  EXPECT_EQ(session.answer("zero")["error"], kInvalidIdentity);

  session.call("first", "run_parallel_builder_batch", request("g_once", 100));
  const Json first = session.answer("first")["ok"];
  EXPECT_EQ(first["stage"], "done");
  EXPECT_EQ(first["cwd"], project_dir().string());
  EXPECT_EQ(first["binary"], agent());
  // The second call with the same identity gets the first one's result back. Key order may differ
  // between the two, hence json::sorted, and the host count of 1 shows that nothing ran again.
  session.call("again", "run_parallel_builder_batch", request("g_once", 100));
  EXPECT_EQ(json::sorted(session.answer("again")["ok"]), json::sorted(first));
  EXPECT_EQ(host_starts("g_once", 100), 1u);

  session.call("empty", "run_parallel_builder_batch", request("g_empty", 1));
  EXPECT_EQ(session.answer("empty")["error"], kInterruptedStart);
  session.call("dead", "run_parallel_builder_batch", request("g_dead", 1));
  const Json uncertain = session.answer("dead")["ok"];
  EXPECT_EQ(uncertain, journal_protocol_result("uncertain", kStaleClaim, std::vector<std::string>{"a", "b"}));
  // The receipt of the stale claim wraps the very result that the run call gave, so both commands
  // tell the same story.
  session.call("dead-receipt", "get_parallel_builder_batch_receipt", identity("g_dead", 1));
  EXPECT_EQ(json::sorted(session.answer("dead-receipt")["ok"]),
            json::sorted(Json{{"status", "uncertain"}, {"result", uncertain}}));

  // Two calls for one identity are in flight together: one has to start the host, the other has to
  // be told that the batch is already running.
  session.call("w1", "run_parallel_builder_batch", request("g_wait", 5));
  session.call("w2", "run_parallel_builder_batch", request("g_wait", 5));
  // The ready file shows that the host is up. Asking for the receipt or cancelling before that
  // could meet a batch that has not started.
  ASSERT_TRUE(testing::eventually([&] { return stdfs::exists(root() / "ready"); }, seconds(60)));
  session.call("running", "get_parallel_builder_batch_receipt", identity("g_wait", 5));
  EXPECT_EQ(session.answer("running")["ok"], Json({{"status", "running"}}));
  session.call("cancel", "cancel_parallel_builder_batch", identity("g_wait", 5));
  EXPECT_EQ(session.answer("cancel")["ok"], nullptr);
  const Json one = session.answer("w1")["ok"];
  const Json two = session.answer("w2")["ok"];
  const Json in_progress = journal_protocol_result("in-progress", kAlreadyRunning, std::vector<std::string>{"a", "b"});
  // Either call may win the claim, so the test does not say which. Comparing the two booleans with
  // != demands exactly one in-progress answer; both or neither would fail.
  EXPECT_TRUE((one == in_progress) != (two == in_progress)) << one << two;
  // Takes the answer that is not the in-progress one: the call that ran the host and saw the
  // cancel.
  EXPECT_EQ((one == in_progress ? two : one)["cancelled"], true);
  EXPECT_EQ(host_starts("g_wait", 5), 1u);
  // The flag is gone once the cancelled run has answered.
  EXPECT_FALSE(stdfs::exists(host_folder() / (batch_id("g_wait", 5) + ".cancel")));
  session.finish();
}

// Each goal has its own host mode, so three batches with different outcomes share one session, and
// their answers are matched by call id, whatever order they arrive in.
TEST_F(BuilderCommandsTest, TheTestHostsOutputsBecomeEventsResultsAndUncertainReceipts) {
  set_env("FAKE_HOST_MODE_g_extra", "extra-line");
  set_env("FAKE_HOST_MODE_g_exit", "exit1");
  set_env("FAKE_HOST_MODE_g_events", "events");
  InvokeSession session;
  session.call("extra", "run_parallel_builder_batch", request("g_extra", 1));
  session.call("exit", "run_parallel_builder_batch", request("g_exit", 1));
  session.call("events", "run_parallel_builder_batch", request("g_events", 7));
  // No run was ever asked for under this identity. The cancel still answers null and leaves its
  // flag on disk, as checked below.
  session.call("never", "cancel_parallel_builder_batch", identity("g_never", 9));

  EXPECT_EQ(session.answer("extra")["ok"]["message"],
            std::string(kNoVerifiableReceipt) + std::string(kInvalidHostAnswer));
  const Json exited = session.answer("exit")["ok"];
  EXPECT_EQ(exited["stage"], "uncertain");
  // The host's own words follow the fixed text with their secrets masked. The blank after the last
  // mask belongs to the expected message.
  EXPECT_EQ(exited["message"], std::string(kNoVerifiableReceipt) + std::string(kHostEndedWithout) +
                                   "falhou ao iniciar Authorization: Bearer [segredo oculto] chave [segredo oculto] e "
                                   "[segredo oculto] ");
  // Index 1 is task b: a batch without a usable answer reports the same reason for its second task
  // as for the whole.
  EXPECT_EQ(exited["failed"][1]["reason"], exited["message"]);
  EXPECT_EQ(session.answer("never")["ok"], nullptr);
  EXPECT_EQ(fs::read_capped(host_folder() / (batch_id("g_never", 9) + ".cancel"), 1u << 30).value(), "cancel");

  EXPECT_EQ(session.answer("events")["ok"]["stage"], "done");
  const auto events = progress_events(session.lines(), "g_events");
  // ASSERT rather than EXPECT, because events[0] and events[449] are read below and must exist.
  ASSERT_EQ(events.size(), 450u);
  for (size_t i = 0; i < events.size(); ++i) {
    // Sequences start at 1, so the event at index 0 has sequence 1 and the one at index 449 has
    // 450.
    EXPECT_EQ(events[i]["sequence"], i + 1);
    EXPECT_EQ(events[i]["requestedAt"], 7);
  }
  // An event id is the goal, requestedAt and the sequence joined by colons.
  EXPECT_EQ(events[0]["eventId"], "g_events:7:1");
  EXPECT_TRUE(progress_events(session.lines(), "outro").empty());
  session.call("progress", "get_parallel_builder_progress", identity("g_events", 7));
  const Json kept = session.answer("progress")["ok"];
  // The progress command returns the newest 400 events. Of 450, the first 50 drop out, so the list
  // starts at sequence 51 and its last entry, index 399, is the relayed event at index 449.
  ASSERT_EQ(kept.size(), 400u);
  EXPECT_EQ(kept[0]["sequence"], 51);
  EXPECT_EQ(kept[399], events[449]);
  // The log on disk is not cut to 400: it keeps one line for each of the 450 events.
  std::ifstream log(host_folder() / (batch_id("g_events", 7) + ".events.jsonl"));
  size_t logged = 0;
  for (std::string line; std::getline(log, line);) ++logged;
  EXPECT_EQ(logged, 450u);
  session.finish();
}

// The bound on a single line has its own message, apart from the bound on the whole output in the
// next test.
TEST_F(BuilderCommandsTest, AHostLineThatNeverEndsEndsTheBatchUncertain) {
  expect_host_cut("endless-line", "g_endless", kHostLineTooLong);
}

// Progress lines are relayed as they come and nothing else is kept but the
// result: a host that writes more than a result can hold ends the batch.
TEST_F(BuilderCommandsTest, AHostWritingLinesPastItsResultsBoundEndsTheBatchUncertain) {
  expect_host_cut("many-lines", "g_many", kHostOutputTooLong);
}

// The index counts bytes from 0, so "index 4" means that four valid bytes come before the bad one.
TEST_F(BuilderCommandsTest, AHostOutputThatIsNotUtf8EndsTheBatchUncertainWithItsIndex) {
  set_env("FAKE_HOST_MODE", "invalid-utf8");
  InvokeSession session;
  session.call("bytes", "run_parallel_builder_batch", request("g_bytes", 1));
  const Json answer = session.answer("bytes")["ok"];
  EXPECT_EQ(answer["stage"], "uncertain");
  EXPECT_EQ(answer["message"], std::string(kNoVerifiableReceipt) +
                                   "não foi possível ler o resultado do Builder: invalid utf-8 sequence of 1 bytes "
                                   "from index 4");
  session.finish();
}

// The bound counts the output's bytes, not those of its text with each
// bad byte replaced: a host is not cut for what only the replacement adds.
TEST_F(BuilderCommandsTest, AHostOutputOfManyBytesThatAreNotUtf8IsReadToItsEndAndNamesTheFirst) {
  // Many bad bytes, yet the expected message is that of the single-byte case: the first one is
  // named, with its place in the raw output.
  set_env("FAKE_HOST_MODE", "invalid-utf8-wide");
  InvokeSession session;
  session.call("wide", "run_parallel_builder_batch", request("g_wide", 1));
  const Json answer = session.answer("wide")["ok"];
  EXPECT_EQ(answer["stage"], "uncertain");
  EXPECT_EQ(answer["message"], std::string(kNoVerifiableReceipt) +
                                   "não foi possível ler o resultado do Builder: invalid utf-8 sequence of 1 bytes "
                                   "from index 4");
  session.finish();
}

// The node is examined after the claim is taken, so a refusal cannot be a plain error: the batch
// ends with an uncertain result and a receipt that says so.
TEST_F(BuilderCommandsTest, ANodeOlderThan22EndsTheClaimedBatchUncertain) {
  set_env("FAKE_NODE_VERSION", "none");
  InvokeSession session;
  session.call("old", "run_parallel_builder_batch", request("g_old", 3));
  const Json result = session.answer("old")["ok"];
  EXPECT_EQ(result["stage"], "uncertain");
  EXPECT_EQ(result["message"], std::string(kNoVerifiableReceipt) + std::string(kNodeTooOld));
  session.call("receipt", "get_parallel_builder_batch_receipt", identity("g_old", 3));
  EXPECT_EQ(session.answer("receipt")["ok"]["status"], "uncertain");
  // The host script was never started, although the batch was claimed.
  EXPECT_EQ(host_starts("g_old", 3), 0u);
  session.finish();
}

// An answer past the version test's cap is no path, however it starts.
TEST_F(BuilderCommandsTest, AVersionTestAnswerPastItsCapEndsTheClaimedBatchUncertain) {
  set_env("FAKE_NODE_VERSION", "flood");
  InvokeSession session;
  session.call("flood", "run_parallel_builder_batch", request("g_flood", 3));
  const Json result = session.answer("flood")["ok"];
  EXPECT_EQ(result["stage"], "uncertain");
  // A failed version query has its own text, distinct from that of a node which is too old.
  EXPECT_EQ(result["message"], std::string(kNoVerifiableReceipt) + std::string(kNodeQueryFailed));
  EXPECT_EQ(host_starts("g_flood", 3), 0u);
  session.finish();
}

// Covers missing or invalid identity, blank binary, empty folder, a file in place of a folder, and
// a folder that does not exist.
TEST_F(BuilderCommandsTest, RequestsRefusedBeforeTheClaimWriteNothing) {
  write_file(root() / "a-file", "x");
  InvokeSession session;
  // Two cases share the identity g_blank, 1. Since neither gets as far as a claim, the second is
  // refused for its own reason and not as a batch already known.
  const struct {
    Json args;
    std::string error;
  } cases[] = {
      {Json{{"request", {{"requestedAt", 1}}}}, "ID do Builder ausente"},
      {Json{{"request", {{"goalId", "g"}, {"requestedAt", -1}}}}, "Data da rodada do Builder ausente"},
      {request("g_blank", 1, {{"binary", "  "}}), "Executável Vund não informado"},
      {request("g_blank", 1, {{"cwd", ""}}), "Pasta do projeto não informada"},
      {request("g_file", 1, {{"cwd", (root() / "a-file").string()}}), "A pasta do projeto não é um diretório."},
      {request("g_gone", 1, {{"cwd", (root() / "gone").string()}}),
       "A pasta do projeto não existe ou não está acessível."},
  };
  // The calls go out together and the answers are fetched by id afterwards; the index serves as
  // both call id and failure label.
  for (size_t i = 0; i < std::size(cases); ++i) session.call(std::to_string(i), "run_parallel_builder_batch", cases[i].args);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(session.answer(std::to_string(i))["error"], cases[i].error) << i;
  session.finish();
  // Checked after finish(), when the session is over, so that a late write would be seen as well.
  EXPECT_TRUE(stdfs::is_empty(host_folder()));
}

// The real host script on the real node (through the fake `node`), the
// fake agent as every worker, a real repository.
class BuilderEndToEndTest : public BuilderCommandsTest {
 protected:
  // Adds a repository with one commit to the base setup. head() and the worktrees both need a
  // commit to start from.
  void SetUp() override {
    BuilderCommandsTest::SetUp();
    set_env("FAKE_NODE_HOST", "");
    set_env("FAKE_AGENT_LOG", (root() / "agent.jsonl").string());
    set_env("FAKE_AGENT_SCRIPT", (root() / "agent-script.json").string());
    init_repo(project_dir());
    write_file(project_dir() / "src" / "app.js", "const app = 0;\n");
    commit_all(project_dir(), "initial");
  }
  // git ends its output with a newline; it is trimmed so that the hash can be compared with the
  // one in the result.
  std::string head() { return text::trim(run_git(project_dir(), {"rev-parse", "HEAD"})); }
};

// Task w commits a change and task r reviews it. The pass must move the project's HEAD to the
// promoted commit, and the stored receipt must match the answer.
TEST_F(BuilderEndToEndTest, ABuilderBatchPromotesItsCandidateAndStoresACompleteReceipt) {
  // The candidate's hash does not exist yet when this reply is written, so the text carries the
  // mark {candidate} in its place.
  const std::string pass = "RESULTADO_BUILDER: PASS\nEVIDÊNCIA: SHA256={candidate}\nEVIDÊNCIA: src/app.js:1 — conferido";
  write_file(root() / "agent-script.json",
             Json{{"tasks",
                   {{"w", {{"writes", {{"src/app.js", "const app = 1;\n"}}}, {"commit", true}, {"reply", "pronto"}}},
                    {"r", {{"reply", pass}}}}}}
                 .dump());
  // Read before the run: comparing it with HEAD afterwards shows that the promotion really moved
  // the project.
  const std::string base = head();
  // The review depends on w and also stands in a later wave, so it has a finished candidate to
  // look at.
  const Json tasks = Json::array({{{"id", "w"}, {"objective", "Escreva o app."}, {"role", "implementation"}},
                                  {{"id", "r"},
                                   {"objective", "Revise o app."},
                                   {"role", "review"},
                                   {"outputMode", "analysis"},
                                   {"dependsOn", {"w"}}}});
  InvokeSession session;
  session.call("run", "run_parallel_builder_batch",
               request("g_e2e", 11,
                       {{"builderMode", true}, {"tasks", tasks}, {"taskIds", {"w", "r"}}, {"waves", {{"w"}, {"r"}}}}));
  // Events arrive while the batch runs, before its answer.
  ASSERT_TRUE(session.event(kProgressEventName, [](const Json& p) { return p.value("goalId", "") == "g_e2e"; }));
  const Json result = session.answer("run")["ok"];
  ASSERT_EQ(result["ok"], true) << result;
  EXPECT_EQ(result["builderGate"], "review-passed");
  // head() is read anew here, after the answer, and so gives the promoted state and not `base`.
  EXPECT_EQ(result["promotedCommit"], head());
  EXPECT_NE(head(), base);
  const auto events = progress_events(session.lines(), "g_e2e");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["eventId"], "g_e2e:11:1");
  // The end of the batch is itself an event, and nothing of this goal is relayed after it.
  EXPECT_EQ(events.back()["stage"], "batch-finished");

  session.call("receipt", "get_parallel_builder_batch_receipt", identity("g_e2e", 11));
  const Json receipt = session.answer("receipt")["ok"];
  EXPECT_EQ(receipt["status"], "complete");
  EXPECT_EQ(json::sorted(receipt["result"]), json::sorted(result));
  session.call("progress", "get_parallel_builder_progress", identity("g_e2e", 11));
  // The sizes agree as long as the batch makes no more than 400 events, the number that the
  // progress command returned for a longer batch above.
  EXPECT_EQ(session.answer("progress")["ok"].size(), events.size());
  session.finish();
  // The workers got the permission modules and the project's policy.
  std::ifstream agent_log(root() / "agent.jsonl");
  // The first line of the agent's log is enough here: it is a JSON record with the environment
  // that the agent was started with.
  std::string first;
  ASSERT_TRUE(std::getline(agent_log, first));
  const Json start = json::parse_json(first).value();
  EXPECT_TRUE(start["env"].contains("TARVO_PERMISSIONS_FILE")) << start["env"];
}

// Cancels while the workers are busy. The host still delivers a result of its own, so the receipt
// is "complete" although the batch was aborted.
TEST_F(BuilderEndToEndTest, ACancelDuringTheRunStoresTheCancelledResult) {
  // Both workers sleep 60 seconds, which leaves time for the cancel to arrive before either could
  // finish.
  write_file(root() / "agent-script.json",
             Json{{"tasks", {{"a", {{"sleepMs", 60000}}}, {"b", {{"sleepMs", 60000}}}}}}.dump());
  InvokeSession session;
  session.call("run", "run_parallel_builder_batch", request("g_stop", 12));
  // The agent's log appears once an agent has run, so the cancel meets a batch under way. On
  // failure the session's lines are printed to show how far it got.
  ASSERT_TRUE(testing::eventually([&] { return stdfs::exists(root() / "agent.jsonl"); }, seconds(120)))
      << Json(session.lines()).dump();
  session.call("cancel", "cancel_parallel_builder_batch", identity("g_stop", 12));
  EXPECT_EQ(session.answer("cancel")["ok"], nullptr);
  const Json result = session.answer("run")["ok"];
  EXPECT_EQ(result["stage"], "aborted") << result;
  EXPECT_EQ(result["cancelled"], true);
  ASSERT_FALSE(result["workers"].empty());
  session.call("receipt", "get_parallel_builder_batch_receipt", identity("g_stop", 12));
  EXPECT_EQ(session.answer("receipt")["ok"]["status"], "complete");
  session.finish();
  // As with the fake host, the flag does not outlive the run it cancelled.
  EXPECT_FALSE(stdfs::exists(host_folder() / (batch_id("g_stop", 12) + ".cancel")));
}

// A version manager's shim as `node` first on the search path, and a
// project whose version file names a Node.js of its own, committed, so each
// worktree holds it too: the agent's `config path` and every worker run
// through the Node.js the shim picks from our folder, never the project's.
TEST_F(BuilderEndToEndTest, ABatchRunsNoProgramTheProjectsVersionFileNames) {
  // The body shared by both installed nodes. It names the fake by its absolute path, so it does
  // not go through the shim again, and "$@" hands the arguments on unchanged.
  const std::string node = "exec '" + (testing::fixtures_dir() / "builder" / "node").string() + "' \"$@\"\n";
  const stdfs::path ran = root() / "project-node-ran";
  write_script(home() / ".asdf" / "shims" / "node", testing::version_shim(root() / "installs"));
  write_script(root() / "installs" / "node", "#!/bin/sh\n" + node);
  // The project's node leaves a mark and then works like the other one. If it were picked, the
  // batch could still succeed, and the mark alone would give it away.
  write_script(project_dir() / "vm" / "bin" / "node", "#!/bin/sh\ntouch '" + ran.string() + "'\n" + node);
  // The path is relative to the project folder: ./vm leads to the vm/bin/node written above.
  write_file(project_dir() / ".tool-versions", "nodejs path:./vm\n");
  commit_all(project_dir(), "versions");
  // Replaces the whole search path, including the fixtures folder that the base setup put in
  // front; otherwise the fake would be found before the shim. The system folders remain for sh and
  // git.
  set_path((home() / ".asdf" / "shims").string() + ":/usr/local/bin:/usr/bin:/bin");
  // Each task writes a file named after itself, so the two commits of the same wave do not touch
  // the same path.
  const auto writes = [](const std::string& name) {
    return Json{{"writes", {{name + ".txt", name + "\n"}}}, {"commit", true}, {"reply", name}};
  };
  write_file(root() / "agent-script.json", Json{{"tasks", {{"a", writes("a")}, {"b", writes("b")}}}}.dump());
  InvokeSession session;
  session.call("run", "run_parallel_builder_batch", request("g_shim", 13));
  const Json result = session.answer("run")["ok"];
  session.finish();
  EXPECT_EQ(result["ok"], true) << result;
  // Shows that an agent did run; without this, the missing mark below would prove nothing.
  EXPECT_TRUE(stdfs::exists(root() / "agent.jsonl"));
  EXPECT_FALSE(stdfs::exists(ran));
}

// The cancel flag is written into a regular file only: a link standing at
// its name is not followed (its target keeps its bytes) and a FIFO is not
// waited on; either answers the cancel's failure text at once.
class BuilderCancelFlagTest : public testing::TempEnvTest {
 protected:
  // These tests call the command inside the test process, without tarvo-invoke, so the runner
  // state has to be registered by hand before the first cancel.
  void SetUp() override {
    TempEnvTest::SetUp();
    app_ = testing::test_context();
    app_->states.manage(std::make_shared<ParallelRunnerState>());
  }
  // Returns the Result unopened, because the tests need the error text as well as the value.
  Result<Json> cancel(const Json& identity) const {
    return registry_.invoke("cancel_parallel_builder_batch", identity, AppHandle(app_));
  }

  // Empty until SetUp fills it; registry_ is already built with the fixture.
  std::shared_ptr<AppContext> app_;
  Registry registry_ = testing::registry_of(commands());
};

TEST_F(BuilderCancelFlagTest, IsNeverWrittenThroughALinkNorIntoAFifo) {
  const Json identity{{"goalId", "g_flag"}, {"requestedAt", 3}};
  // Must be the very path the command derives from the same identity, or the FIFO and the link
  // would stand where nobody looks.
  const stdfs::path flag = root() / "xdg-data" / "com.darvel.vundstudio" / "parallel-host" /
                           (run_identity("g_flag", 3).value() + ".cancel");
  write_file(root() / "elsewhere", "kept\n");
  const std::string failed = "não foi possível sinalizar o cancelamento: ";
  // The flag is not removed between the cases, so the link has to take the FIFO's place at the
  // same name for the second error to appear.
  struct Case {
    bool fifo;
    std::string error;
  } cases[] = {
      {true, failed + "Invalid argument (os error 22)"},
      {false, failed + "Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& c : cases) {
    if (c.fifo) {
      testing::make_fifo(flag);
    } else {
      testing::make_link(flag, root() / "elsewhere");
    }
    // Opening a FIFO to write normally blocks until a reader comes, and none does here. Hence the
    // wrapper around the call, and the expected error in place of a wait.
    EXPECT_EQ(testing::without_waiting_on(flag, [&] { return cancel(identity); }).error(), c.error);
  }
  EXPECT_EQ(read_file(root() / "elsewhere"), "kept\n");
  // Removes the link itself, not its target. With the name free, the same cancel now succeeds and
  // creates a regular file, so the refusals came from what stood there.
  stdfs::remove(flag);
  EXPECT_EQ(cancel(identity).value(), nullptr);
  EXPECT_EQ(read_file(flag), "cancel");
}

}  // namespace
}  // namespace tarvo::builder
