/*
 * Drives the session commands for starting, writing, stopping, cancelling and looking up against a
 * fake agent process, and checks them from three sides: the command's answer, the events recorded
 * from the application, and what the agent says it was started with or read. Most cases go through
 * call(), so arguments are decoded from JSON as a window would send them; a few call the blocking
 * functions directly to reach checks or state the commands hide. Status, frame and stderr events
 * arrive from other threads, so a case waits for a telling event before it reads the recorded
 * list. Generations count up from 1 within a case, which is why many expectations can spell out
 * the number.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "permissions/policy_file.h"
#include "vund/agent_command.h"
#include "vund/carried_files.h"
#include "vund/session/fork.h"
#include "vund/session/frames.h"
#include "vund/session/start.h"
#include "vund/session/status.h"
#include "vund_env.h"

namespace tarvo::vund::session {
namespace {

namespace stdfs = std::filesystem;
using testing::fixture_bin;
using testing::VundTest;

constexpr const char* kRequestId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The helpers tie a case to one agent by its generation. Tests that start several agents have to
// keep the number start_ready returns, because write() addresses generation 1 unless told
// otherwise.
class SessionTest : public VundTest {
 protected:
  // Starts the fake agent and waits until it is ready; answers the generation.
  uint64_t start_ready(Json extra = Json::object()) {
    // EXPECT is used here since gtest's fatal ASSERT macros only compile in functions returning
    // void. A refused start therefore does not end the case: the generation falls back to 0, which
    // spares std::stoull an error text it would throw on, and the failures are recorded.
    auto answer = call("start_vund_session", start_request(std::move(extra)));
    EXPECT_TRUE(answer.ok) << answer.payload;
    const uint64_t generation = answer.ok ? std::stoull(answer.payload) : 0;
    EXPECT_TRUE(wait_status("ready", generation));
    return generation;
  }

  Answer write(Json frame, uint64_t generation = 1) {
    return call("write_vund_frame", Json{{"frame", std::move(frame)}, {"runtimeGeneration", generation}});
  }

  std::string status_text(const char* status, uint64_t generation, std::optional<std::string> rtk = std::nullopt) {
    // Goes through the same encoder type as the application's status, so it checks values rather
    // than the wire form. The wire form itself is pinned by the cases that compare with a literal,
    // such as the starting status in the first test.
    return json::dump_compact(
        kVundStatus.encode(VundStatus{status, std::nullopt, project().string(), std::move(rtk), generation}));
  }
};

TEST_F(SessionTest, StartAnswersTheGenerationAndReportsStartingThenReady) {
  auto answer = call("start_vund_session", start_request());
  ASSERT_TRUE(answer.ok) << answer.payload;
  EXPECT_EQ(answer.payload, "1");
  ASSERT_TRUE(wait_status("ready"));
  auto statuses = payloads("vund://status");
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(json::dump_compact(statuses[0]),
            R"({"status":"starting","message":null,"cwd":")" + project().string() +
                R"(","rtkVersion":null,"runtimeGeneration":1})");
  EXPECT_EQ(json::dump_compact(statuses[1]), status_text("ready", 1));
  // The ready frame itself follows its status.
  ASSERT_TRUE(wait_event("vund://frame"));
  EXPECT_EQ(json::dump_compact(payloads("vund://frame")[0]), R"({"runtimeGeneration":1,"type":"ready"})");

  // A second start in the same application does not reuse the number: the first agent was
  // generation 1, this one is 2.
  EXPECT_EQ(start_ready(), 2u);
}

TEST_F(SessionTest, CommandLineAndEnvironmentWithoutRtk) {
  set_env("HINDSIGHT_API_URL", "http://127.0.0.1:9");
  set_env("ZEVO_NO_PTY", "0");
  // The folder is sent with blanks around it and a slash at its end; the checks on --cwd and on
  // the agent's working directory below expect the plain project path, so both have to be stripped
  // before use.
  start_ready(Json{{"cwd", "  " + project().string() + "/ "}});
  auto calls = agent_calls();
  // --version, then RPC; the version is probed once a process, so a start
  // after another case's in this one runs the RPC alone.
  ASSERT_TRUE(calls.size() == 1 || calls.size() == 2) << Json(calls).dump();
  if (calls.size() == 2) {
    EXPECT_EQ(calls[0]["argv"], Json({"--version"}));
  }
  const Json& rpc = calls.back();
  const std::string goal = (extensions_dir() / "vund-studio-goal-extension.mjs").string();
  const std::string permissions = (extensions_dir() / "vund-studio-permissions-extension.mjs").string();
  EXPECT_EQ(rpc["argv"], Json({"--mode", "rpc-ui", "--extension", goal, "--extension", permissions, "--cwd",
                               project().string()}));
  EXPECT_EQ(rpc["cwd"], project().string());
  const Json& env = rpc["env"];
  EXPECT_EQ(env["TARVO_PERMISSIONS_FILE"], permissions::policy_file(data_dir(), project()).value().string());
  EXPECT_EQ(env["ZEVO_RPC_EMIT_TITLE"], "1");
  // Set to 0 above and expected as 1: the session's own value wins over the inherited one, while
  // HINDSIGHT_API_URL, which the session does not set, passes through unchanged.
  EXPECT_EQ(env["ZEVO_NO_PTY"], "1");
  EXPECT_EQ(env["ZEVO_NOTIFICATIONS"], "off");
  EXPECT_EQ(env["HINDSIGHT_API_URL"], "http://127.0.0.1:9");
  EXPECT_FALSE(env.contains("TARVO_PERMISSIONS_ROLE"));
}

TEST_F(SessionTest, CommandLineWithRtk) {
  // Putting the fixture folder on the search path is what makes rtk available here. It shows in
  // three places: a third --extension argument, the rtkPolicy.mjs file beside it, and the version
  // in the ready status, which is null in the cases without it.
  prepend_path(fixture_bin());
  auto answer = call("start_vund_session", Json{{"request", {{"cwd", project().string()}}}});
  ASSERT_TRUE(answer.ok) << answer.payload;
  ASSERT_TRUE(wait_status("ready"));
  const Json rpc = agent_calls().back();
  EXPECT_EQ(rpc["argv"], Json({"--mode", "rpc-ui", "--extension",
                               (extensions_dir() / "vund-studio-goal-extension.mjs").string(), "--extension",
                               (extensions_dir() / "vund-studio-permissions-extension.mjs").string(), "--extension",
                               (extensions_dir() / "rtk-vund-extension.mjs").string(), "--cwd", project().string()}));
  EXPECT_TRUE(stdfs::exists(extensions_dir() / "rtkPolicy.mjs"));
  auto statuses = payloads("vund://status");
  EXPECT_EQ(json::dump_compact(statuses[1]), status_text("ready", 1, "0.23.0"));
}

// The agent searches its path from the project it starts in: a relative
// entry there must not find the project's own interpreter (or any tool the
// agent starts), only what it names from our folder.
TEST_F(SessionTest, ARelativeSearchPathEntryNeverReachesTheProject) {
  const stdfs::path agent = agent_behind_env_launcher();
  const auto before = stdfs::current_path();
  // A relative search path entry is resolved against the working directory, so the test moves into
  // our folder for the start. That is state of the whole process, and it is put back before the
  // first ASSERT: a failing ASSERT returns from the test at once and would leave every later case
  // in the wrong folder.
  stdfs::current_path(ours_dir());
  auto answer = call("start_vund_session", start_request({{"binary", agent.string()}}));
  const bool ready = answer.ok && wait_status("ready");
  stdfs::current_path(before);
  ASSERT_TRUE(answer.ok) << answer.payload;
  EXPECT_TRUE(ready);
  EXPECT_FALSE(stdfs::exists(project_interpreter_ran()));
}

// A version manager's shim, found as the agent's interpreter or as the
// agent itself, picks its program by the version files of the folder it
// starts in: opening a chat must not let the project's name one of its own.
// The agent still runs in the project.
struct ShimCase {
  const char* name;
  const char* shims;      // below the test's folder
  const char* data_env;   // a variable naming the folder above `shims`, or null
  // True puts the shim in the place of the agent itself, false in the place of the interpreter the
  // agent's script is run with.
  bool agent_shim;
};
// gtest finds this by argument lookup and prints the case's name in a failure, instead of the raw
// bytes of the struct.
void PrintTo(const ShimCase& shim, std::ostream* out) { *out << shim.name; }

class SessionShimTest : public SessionTest, public ::testing::WithParamInterface<ShimCase> {};

TEST_P(SessionShimTest, OpeningAChatRunsNoProgramTheProjectsVersionFileNames) {
  const ShimCase& shim = GetParam();
  // The variable names the folder above the shims: for "tools/shims" it is set to the test's root
  // plus "tools". Cases with null leave it unset and depend on the shims lying in a default place
  // under the home or data folder.
  if (shim.data_env) set_env(shim.data_env, (root() / shim.shims).parent_path().string());
  const std::string agent = agent_behind_shims(root() / shim.shims, shim.agent_shim);
  const auto before = stdfs::current_path();
  stdfs::current_path(ours_dir());
  auto answer = call("start_vund_session", start_request({{"binary", agent}}));
  const bool ready = answer.ok && wait_status("ready");
  stdfs::current_path(before);
  ASSERT_TRUE(answer.ok) << answer.payload;
  EXPECT_TRUE(ready);
  EXPECT_FALSE(stdfs::exists(project_interpreter_ran()));
  const auto calls = agent_calls();
  ASSERT_FALSE(calls.empty());
  // Resolving the shim outside the project must not move the agent out of it: both its working
  // directory and the last argument, the value of --cwd, still name the project.
  EXPECT_EQ(calls.back()["cwd"], project().string());
  EXPECT_EQ(calls.back()["argv"].back(), project().string());
}

// The names become part of the test names, so they have to be unique and made of letters, digits
// or underscores. The two managers are each covered with a default folder and with one named by a
// variable, and the shim stands for the interpreter in some cases and for the agent in others.
INSTANTIATE_TEST_SUITE_P(Shims, SessionShimTest,
                         ::testing::Values(ShimCase{"AsdfNode", "home/.asdf/shims", nullptr, false},
                                           ShimCase{"AsdfAgent", "home/.asdf/shims", nullptr, true},
                                           ShimCase{"MiseNode", "xdg-data/mise/shims", nullptr, false},
                                           ShimCase{"AsdfDataDir", "tools/shims", "ASDF_DATA_DIR", false},
                                           ShimCase{"MiseDataDir", "tools/shims", "MISE_DATA_DIR", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A shim that does not say what it stands for fails the start: the agent is
// not started through it in the project instead.
TEST_F(SessionTest, AShimThatDoesNotSayWhatItStandsForFailsTheStart) {
  const std::string agent = agent_behind_shims(home() / ".asdf" / "shims", false);
  // This node exits with 3 when its first argument is -e, the question of what it stands for, but
  // otherwise drops that argument and runs the fake agent. Falling back to the shim would thus
  // give a working session, and only the refused start tells the two apart.
  write_script(root() / "installs" / "bin" / "node",
               "#!/bin/sh\n[ \"$1\" = -e ] && exit 3\nshift\nexec '" + fake_agent().string() + "' \"$@\"\n");
  const auto before = stdfs::current_path();
  stdfs::current_path(ours_dir());
  auto answer = call("start_vund_session", start_request({{"binary", agent}}));
  stdfs::current_path(before);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.payload, std::string(kShimUnresolved) + (home() / ".asdf" / "shims" / "node").string() +
                                " respondeu com o código Some(3)");
  EXPECT_FALSE(stdfs::exists(project_interpreter_ran()));
}

// What the user runs through the agent (a goal's validators) searches the
// user's own path, as given: the agent carries it beside its own.
TEST_F(SessionTest, TheAgentCarriesTheUsersOwnSearchPath) {
  // The first entry is relative on purpose. The session may not search it for the agent's own
  // programs, yet the copy handed on in TARVO_USER_PATH has to keep it, in the same place and
  // unchanged.
  const std::string path = "node_modules/.bin:/usr/local/bin:/usr/bin:/bin";
  set_path(path);
  start_ready();
  const auto calls = agent_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back()["env"].value("TARVO_USER_PATH", ""), path);
}

TEST_F(SessionTest, StartWritesTheCarriedModules) {
  start_ready();
  for (const auto& file : carried_files()) {
    // The modules whose names begin with rtk are written only when rtk is found, which is not so
    // here; all the others must exist with exactly the carried bytes.
    const bool rtk = file.path.starts_with("rtk");
    EXPECT_EQ(stdfs::exists(extensions_dir() / file.path), !rtk) << file.path;
    if (!rtk) {
      EXPECT_EQ(read_file(extensions_dir() / file.path), file.bytes) << file.path;
    }
  }
}

TEST_F(SessionTest, RtkModulesThatCannotBeWrittenAreLeftOut) {
  prepend_path(fixture_bin());
  // A folder standing where the module should go makes writing the file fail, whatever the user's
  // rights are. The start must still succeed, without the rtk extension.
  stdfs::create_directories(extensions_dir() / "rtkPolicy.mjs");
  start_ready();
  // The eight are --mode, rpc-ui, two pairs of --extension and path, then --cwd and the project.
  // With the rtk pair it would be ten. The status below also reports no rtk version, although the
  // program is on the path.
  EXPECT_EQ(agent_calls().back()["argv"].size(), 8u);  // goal and permission extensions only
  EXPECT_EQ(json::dump_compact(payloads("vund://status")[1]), status_text("ready", 1));
}

TEST_F(SessionTest, AStartWhoseLeaseIsGoneDrawsNoGeneration) {
  runtime_startup::StartupLease lease;
  {
    // The lease is begun and finished in a scope of its own, so the start-up lock is released
    // before the start runs on the same state. What is left is a lease whose id is no longer
    // active, as after a cancel that came in between.
    auto startup = inner().startup->lock();
    lease = *startup->begin(std::nullopt);
    startup->finish(lease.id);
  }
  auto request = kStartSessionRequest.decode(start_request()["request"]).value();
  EXPECT_EQ(start_vund_session_blocking(app_, state_->inner, request, lease).error(), kStartSuperseded);
  EXPECT_TRUE(events().events().empty());
  // The refused start sent no event and used up no number, so the next one still gets 1.
  EXPECT_EQ(start_ready(), 1u);
}

TEST_F(SessionTest, ResumeAndForkArguments) {
  write_file(root() / "s.jsonl", "{\"id\":\"a\"}\n{\"id\":\"b\"}\n");
  const std::string session_file = (root() / "s.jsonl").string();

  // A session file that does not exist is refused before an agent is started, rather than left for
  // the agent to stumble over.
  EXPECT_EQ(call("start_vund_session", start_request(Json{{"resumeSessionFile", "/no/such.jsonl"}})).payload,
            kSessionFileGone);

  // A blank forkSessionFile counts as absent, so it does not compete with the resume. Positions 0
  // to 5 hold the mode and the two extension pairs, which puts the session argument at 6 and its
  // file at 7.
  start_ready(Json{{"resumeSessionFile", session_file}, {"forkSessionFile", "  "}});
  Json argv = agent_calls().back()["argv"];
  EXPECT_EQ(argv[6], "--resume");
  EXPECT_EQ(argv[7], session_file);

  // Without an entry id the file itself is forked.
  start_ready(Json{{"forkSessionFile", session_file}, {"forkEntryId", " "}});
  argv = agent_calls().back()["argv"];
  EXPECT_EQ(argv[6], "--fork");
  EXPECT_EQ(argv[7], session_file);

  // With one, a cut copy; it goes when the session does.
  const uint64_t forked = start_ready(Json{{"forkSessionFile", session_file}, {"forkEntryId", "a"}});
  argv = agent_calls().back()["argv"];
  EXPECT_EQ(argv[6], "--fork");
  const stdfs::path copy = argv[7].get<std::string>();
  EXPECT_EQ(copy.parent_path(), tmp());
  // The copy ends with the line of the entry named: forking at "a" keeps the first line and drops
  // "b". It lives in the temporary folder and belongs to the session, so stopping the session has
  // to remove it.
  EXPECT_EQ(read_file(copy), "{\"id\":\"a\"}\n");
  ASSERT_TRUE(call("stop_vund_session", Json{{"runtimeGeneration", forked}}).ok);
  EXPECT_FALSE(stdfs::exists(copy));
}

TEST_F(SessionTest, StartFailures) {
  write_file(root() / "file", "");
  EXPECT_EQ(call("start_vund_session", start_request(Json{{"cwd", "  "}})).payload, kNoProjectFolder);
  EXPECT_EQ(call("start_vund_session", start_request(Json{{"cwd", (root() / "file").string()}})).payload,
            kNoProjectFolder);
  // The decoder names the argument, the command and the field, so a request without cwd is told
  // apart from one whose cwd is blank, which gets the plain message above.
  EXPECT_EQ(call("start_vund_session", Json{{"request", {{"binary", "x"}}}}).payload,
            "invalid args `request` for command `start_vund_session`: missing field `cwd`");
  EXPECT_EQ(call("start_vund_session", start_request(Json{{"requestId", "nope"}})).payload,
            runtime_startup::kInvalidRequestId);
  // The positional form of the request.
  auto positional = call("start_vund_session",
                         Json{{"request", Json::array({project().string(), fake_agent().string(), nullptr, nullptr,
                                                       nullptr, nullptr})}});
  EXPECT_TRUE(positional.ok) << positional.payload;
  // Read without waiting: a start that answered has already sent at least its starting status.
  EXPECT_TRUE(payloads("vund://status").size() >= 1);
}

TEST_F(SessionTest, FramesReachTheAgentSortedAndCompact) {
  start_ready();
  auto frame = json::parse_json(R"({ "type" : "noop", "b" : 1, "a" : { "d" : [1, 2.5], "c" : "ação \"x\"\n" } })");
  auto answer = write(*frame);
  ASSERT_TRUE(answer.ok) << answer.payload;
  EXPECT_EQ(answer.payload, "null");
  const std::string expected = R"({"a":{"c":"ação \"x\"\n","d":[1,2.5]},"b":1,"type":"noop"})";
  EXPECT_TRUE(wait_agent_stdin([&](const std::string& line) { return line == expected; }));
}

TEST_F(SessionTest, RelayedFramesCarryTheGeneration) {
  start_ready();
  ASSERT_TRUE(write(Json{{"type", "prompt"}, {"message", "olá mundo"}, {"id", "p1"}}).ok);
  // agent_end is the last frame the fake agent sends for a prompt, so once it is recorded the
  // whole list can be compared without a race.
  ASSERT_TRUE(wait_event("vund://frame", [](const Json& p) { return p.value("type", "") == "agent_end"; }));
  std::vector<std::string> frames;
  for (const auto& p : payloads("vund://frame")) frames.push_back(json::dump_compact(p));
  EXPECT_EQ(frames, (std::vector<std::string>{
                        R"({"runtimeGeneration":1,"type":"ready"})",
                        R"({"command":"prompt","id":"p1","runtimeGeneration":1,"success":true,"type":"response"})",
                        R"({"runtimeGeneration":1,"type":"agent_start"})",
                        R"({"assistantMessageEvent":{"delta":"olá","type":"text_delta"},"runtimeGeneration":1,"type":"message_update"})",
                        R"({"assistantMessageEvent":{"delta":"mundo","type":"text_delta"},"runtimeGeneration":1,"type":"message_update"})",
                        R"({"messages":[],"runtimeGeneration":1,"type":"agent_end"})",
                    }));
}

TEST_F(SessionTest, OtherLinesOfTheAgent) {
  set_env("FAKE_VUND_RPC_STDERR", "carregando ferramentas");
  start_ready();
  const std::string long_line(1000, 'z');
  // Five kinds of line, sent in this order: a blank one is dropped silently, text that is not JSON
  // is reported as a bad frame, an overlong one is reported cut short, an array is relayed without
  // a generation as it has no fields to hold one, and an object's own generation, 77, is replaced
  // by the real one.
  for (const std::string& raw : {std::string("  \t "), std::string("not json {"), long_line,
                                 std::string("[1,{\"b\":1,\"a\":2}]"),
                                 std::string("{\"type\":\"x\",\"runtimeGeneration\":77}")}) {
    ASSERT_TRUE(write(Json{{"type", "emit_raw"}, {"text", raw}}).ok);
  }
  // The array sent before it is also a frame, and value() throws on anything but an object, so
  // is_object() has to come first.
  ASSERT_TRUE(wait_event("vund://frame", [](const Json& p) { return p.is_object() && p.value("type", "") == "x"; }));
  ASSERT_TRUE(write(Json{{"type", "stderr"}, {"text", "aviso"}}).ok);
  ASSERT_TRUE(wait_event("vund://stderr", [](const Json& p) { return p["line"] == "aviso"; }));

  // Two readers report here: the one of standard output (its bad frames) and
  // the one of standard error (the agent's own lines). Each keeps its order;
  // between them there is none.
  std::vector<std::string> bad_frames, agent_lines;
  for (const auto& p : payloads("vund://stderr")) {
    EXPECT_EQ(p["runtimeGeneration"], 1);
    const std::string line = p["line"];
    (line.starts_with("frame RPC inválido: ") ? bad_frames : agent_lines).push_back(line);
  }
  EXPECT_EQ(agent_lines, (std::vector<std::string>{"carregando ferramentas", "aviso"}));  // nothing for the blank line
  ASSERT_EQ(bad_frames.size(), 2u);
  EXPECT_TRUE(bad_frames[0].ends_with(": not json {")) << bad_frames[0];
  // The 1000 letters are cut to 240 in the report. The pair of checks pins the number: 240 must
  // match and 241 must not.
  EXPECT_TRUE(bad_frames[1].ends_with(": " + std::string(240, 'z'))) << bad_frames[1];
  EXPECT_FALSE(bad_frames[1].ends_with(std::string(241, 'z')));
  // "aviso" was written after the last frame was relayed.
  EXPECT_EQ(json::dump_compact(payloads("vund://stderr").back()), R"({"line":"aviso","runtimeGeneration":1})");

  auto frames = payloads("vund://frame");
  // Frames keep the order of the agent's lines, so the array and the object are the last two.
  // Sorting reaches into the array as well, turning b, a into a, b.
  EXPECT_EQ(json::dump_compact(frames[frames.size() - 2]), R"([1,{"a":2,"b":1}])");
  EXPECT_EQ(json::dump_compact(frames.back()), R"({"runtimeGeneration":1,"type":"x"})");
}

TEST_F(SessionTest, EveryReadyFrameIsReported) {
  start_ready();
  ASSERT_TRUE(write(Json{{"type", "ready"}}).ok);
  // The start gave one ready status and the extra frame gives another, hence two. The second one
  // finds its start-up already over, and must leave no active lease behind.
  EXPECT_TRUE(events().wait_for([](const std::vector<tarvo::testing::RecordedEvent>& all) {
    return std::count_if(all.begin(), all.end(), [](const auto& e) {
             return e.event == "vund://status" && e.payload["status"] == "ready";
           }) == 2;
  }));
  EXPECT_TRUE(inner().startup->lock()->active.empty());
}

TEST_F(SessionTest, InvalidUtf8EndsTheRelay) {
  start_ready();
  // The byte ff cannot occur in UTF-8, so this line cannot be decoded at all. Unlike a line that
  // is merely bad JSON, which is reported and skipped, it ends the relay and with it the session:
  // later writes find no runtime.
  ASSERT_TRUE(write(Json{{"type", "emit_hex"}, {"hex", "7b22ff227d"}}).ok);
  ASSERT_TRUE(wait_status("exited"));
  auto lines = payloads("vund://stderr");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["line"], "falha lendo stdout do Vund: stream did not contain valid UTF-8");
  EXPECT_EQ(write(Json{{"type", "noop"}}).payload, kRuntimeGone);
}

// Bytes that are not UTF-8 on standard error (a program the agent started
// writes there too) end that relay, not the agent: its later lines there
// must still find a reader, or its next write fails and it ends mid-chat.
TEST_F(SessionTest, BadTextOnStandardErrorLeavesTheAgentRunning) {
  start_ready();
  // The same kind of bad byte as in the case above, but sent to standard error, where the outcome
  // has to differ: no exited status and no report.
  ASSERT_TRUE(write(Json{{"type", "emit_hex"}, {"hex", "6c6f67ff"}, {"stderr", true}}).ok);
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(write(Json{{"type", "stderr"}, {"text", "depois"}}).ok) << round;
    // The agent answers after it wrote that line: it lived through it.
    ASSERT_TRUE(write(Json{{"type", "ready"}}).ok) << round;
    // The start has already given one ready status and each round adds one, so round 0 waits for 2
    // and round 4 for 6.
    ASSERT_TRUE(events().wait_for([&](const std::vector<tarvo::testing::RecordedEvent>& all) {
      return std::count_if(all.begin(), all.end(), [](const auto& e) {
               return e.event == "vund://status" && e.payload["status"] == "ready";
             }) == round + 2;
    })) << round;
  }
  EXPECT_EQ(payloads("vund://status").size(), 7u);  // starting and six times ready, no exit
  EXPECT_TRUE(payloads("vund://stderr").empty());   // that relay has stopped
}

TEST_F(SessionTest, StateResponsesFeedTheRuntimeLookup) {
  write_file(root() / "s.jsonl", "{}\n");
  // The agent reports its session file through a link while the lookup asks for the real path, so
  // they only match if links are resolved before comparing.
  stdfs::create_symlink(root() / "s.jsonl", root() / "link.jsonl");
  set_env("FAKE_VUND_SESSION_FILE", (root() / "link.jsonl").string());
  auto find = [&](const std::string& file) {
    return call("find_vund_session_runtime", Json{{"sessionFile", file}}).payload;
  };
  start_ready();
  start_ready();
  // Both agents are running, but neither has said which file it has open; the lookup learns that
  // from a get_state response and answers null until then.
  EXPECT_EQ(find((root() / "s.jsonl").string()), "null");
  for (uint64_t generation : {1, 2}) {
    ASSERT_TRUE(write(Json{{"type", "get_state"}}, generation).ok);
  }
  // The two agents answer independently, so each response is awaited by its own generation.
  ASSERT_TRUE(wait_event("vund://frame", [](const Json& p) {
    return p.value("command", "") == "get_state" && p["runtimeGeneration"] == 2;
  }));
  ASSERT_TRUE(wait_event("vund://frame", [](const Json& p) {
    return p.value("command", "") == "get_state" && p["runtimeGeneration"] == 1;
  }));
  // Both runtimes now hold the same file, and the newer one, 2, is answered. Once it is stopped
  // the lookup falls back to 1. Blanks around the path are ignored, and a path of blanks alone
  // finds nothing.
  EXPECT_EQ(find("  " + (root() / "s.jsonl").string() + " "), "2");
  EXPECT_EQ(find("   "), "null");
  ASSERT_TRUE(call("stop_vund_session", Json{{"runtimeGeneration", 2u}}).ok);
  EXPECT_EQ(find((root() / "s.jsonl").string()), "1");
}

TEST_F(SessionTest, ModelCatalogIsChunkedInTheRelay) {
  set_env("FAKE_VUND_MODEL_COUNT", "400");
  start_ready();
  ASSERT_TRUE(write(Json{{"type", "get_available_models"}, {"id", "m"}}).ok);
  // Chunk indexes start at 0, so the last of three chunks has index 2 and 2 + 1 equals the count.
  // Waiting for that one means the whole catalogue has been relayed.
  ASSERT_TRUE(wait_event("vund://frame", [](const Json& p) {
    return p.contains("rpcChunkCount") && p["rpcChunkIndex"].get<int>() + 1 == p["rpcChunkCount"].get<int>();
  }));
  size_t models = 0;
  for (const auto& p : payloads("vund://frame")) {
    // Other frames, such as ready, are not chunks and carry no models. Adding up over the chunks
    // shows that none of the 400 was lost or sent twice in number, and each must keep its five
    // fields.
    if (!p.contains("rpcChunkCount")) continue;
    EXPECT_EQ(p["runtimeGeneration"], 1);
    for (const auto& m : p["data"]["models"]) {
      EXPECT_EQ(m.size(), 5u);
      ++models;
    }
  }
  EXPECT_EQ(models, 400u);
}

TEST_F(SessionTest, StopSupersedesOnceAndRetiresTheRuntime) {
  start_ready();
  auto stopped = call("stop_vund_session", Json{{"runtimeGeneration", 1u}});
  ASSERT_TRUE(stopped.ok) << stopped.payload;
  EXPECT_EQ(stopped.payload, "null");
  auto statuses = payloads("vund://status");
  // Starting, ready and superseded. The status is there as soon as the stop has answered, so no
  // wait is needed.
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(json::dump_compact(statuses[2]),
            R"({"status":"superseded","message":"Sessão encerrada pelo usuário.","cwd":null,"rtkVersion":null,"runtimeGeneration":1})");
  // Stopping is repeatable: a generation already stopped and one that never existed both answer
  // null, and the count at the end shows that neither sent another status.
  EXPECT_EQ(call("stop_vund_session", Json{{"runtimeGeneration", 1u}}).payload, "null");
  EXPECT_EQ(call("stop_vund_session", Json{{"runtimeGeneration", 99u}}).payload, "null");
  EXPECT_EQ(write(Json{{"type", "prompt"}}).payload, kRuntimeGone);
  EXPECT_TRUE(no_status("exited")) << "the relay must stay quiet after a stop";
  EXPECT_EQ(payloads("vund://status").size(), 3u);
}

TEST_F(SessionTest, CancelledRequestIdRefusesTheStart) {
  // The id is cancelled before any start has used it, and in capitals, while the start sends it in
  // lower case. The start is still refused, so the cancel is remembered and ids are compared
  // without regard to case.
  auto cancelled = call("cancel_vund_startup", Json{{"requestId", "0F8FAD5B-D9CB-469F-A165-70867728950E"}});
  ASSERT_TRUE(cancelled.ok) << cancelled.payload;
  EXPECT_EQ(call("start_vund_session", start_request(Json{{"requestId", kRequestId}})).payload,
            "A abertura desta sessão foi cancelada.");
  EXPECT_TRUE(events().events().empty());
  EXPECT_EQ(call("cancel_vund_startup", Json{{"requestId", "nope"}}).payload, runtime_startup::kInvalidRequestId);
}

TEST_F(SessionTest, CancelStopsARegisteredAgentThatIsNotReady) {
  // A silent agent never sends its ready frame, which keeps the start-up open after the command
  // has answered. In that gap the agent is registered and a cancel has to find it by its request
  // id and stop it.
  set_env("FAKE_VUND_RPC_SILENT", "1");
  auto started = call("start_vund_session", start_request(Json{{"requestId", kRequestId}}));
  ASSERT_TRUE(started.ok) << started.payload;
  ASSERT_TRUE(call("cancel_vund_startup", Json{{"requestId", kRequestId}}).ok);
  ASSERT_TRUE(wait_status("superseded"));
  EXPECT_EQ(json::dump_compact(payloads("vund://status").back()),
            R"({"status":"superseded","message":"A abertura desta sessão foi cancelada.","cwd":null,"rtkVersion":null,"runtimeGeneration":1})");
  EXPECT_EQ(write(Json{{"type", "prompt"}}).payload, kRuntimeGone);
}

// A fault while the agents' map was held leaves it poisoned: stopping an
// agent or cancelling its start-up still fails, but ends the agent named
// all the same, or it would run on until the application ends.
class PoisonedMapTest : public SessionTest, public ::testing::WithParamInterface<std::pair<const char*, Json>> {};

TEST_P(PoisonedMapTest, StillEndsTheAgentNamed) {
  set_env("FAKE_VUND_RPC_SILENT", "1");
  auto started = call("start_vund_session", start_request(Json{{"requestId", kRequestId}}));
  ASSERT_TRUE(started.ok) << started.payload;
  // The pid is taken before the map is poisoned, while it can still be read in the ordinary way.
  // It is the one means left to see the agent end, as the command itself only answers an error.
  const pid_t agent = inner().sessions->lock()->at(std::stoull(started.payload))->child->pid();
  inner().sessions->poison();

  EXPECT_EQ(call(GetParam().first, GetParam().second).payload, kSessionsUnavailable);

  EXPECT_TRUE(tarvo::testing::gone_soon(agent)) << agent;
}

// The parameters are built before any case runs, so the generation cannot come from the start; 1
// is right because the case starts a single agent on a new state.
INSTANTIATE_TEST_SUITE_P(Ends, PoisonedMapTest,
                         ::testing::Values(std::pair<const char*, Json>{"stop_vund_session",
                                                                        Json{{"runtimeGeneration", 1}}},
                                           std::pair<const char*, Json>{"cancel_vund_startup",
                                                                        Json{{"requestId", kRequestId}}}));

TEST_F(SessionTest, CancelAfterReadyOnlyRecordsTheId) {
  start_ready(Json{{"requestId", kRequestId}});
  // Contrast with the silent agent above: once ready has ended the start-up, the same cancel
  // leaves the agent alone. It still takes a write, and the statuses stay at starting and ready.
  ASSERT_TRUE(call("cancel_vund_startup", Json{{"requestId", kRequestId}}).ok);
  EXPECT_TRUE(write(Json{{"type", "noop"}}).ok);
  EXPECT_EQ(payloads("vund://status").size(), 2u);
}

TEST_F(SessionTest, SilentAgentIsRetiredByTheWatchdog) {
  set_env("FAKE_VUND_RPC_SILENT", "1");
  // Shortened before the start, so that the watchdog of this start waits 0.3 seconds instead of
  // its normal time. The agent it retires reports error alone; the end of its output must not add
  // an exited status.
  inner().startup_timeout = std::chrono::milliseconds(300);
  ASSERT_TRUE(call("start_vund_session", start_request()).ok);
  ASSERT_TRUE(wait_status("error"));
  EXPECT_EQ(payloads("vund://status").back()["message"], kWatchdogMessage);
  EXPECT_EQ(write(Json{{"type", "prompt"}}).payload, kRuntimeGone);
  EXPECT_TRUE(no_status("exited"));
}

TEST_F(SessionTest, AgentThatExitsBeforeReady) {
  set_env("FAKE_VUND_RPC_EXIT", "3");
  ASSERT_TRUE(call("start_vund_session", start_request()).ok);
  ASSERT_TRUE(wait_status("exited"));
  EXPECT_EQ(json::dump_compact(payloads("vund://status").back()),
            R"({"status":"exited","message":"O processo Vund encerrou a saída RPC.","cwd":")" + project().string() +
                R"(","rtkVersion":null,"runtimeGeneration":1})");
  EXPECT_EQ(write(Json{{"type", "prompt"}}).payload, kRuntimeGone);
}

// An agent that exits takes with it the child it left holding its output,
// so the end of the output retires it at once, not when that child lets go
// of it five seconds later; a write then finds the runtime gone.
TEST_F(SessionTest, WriteToAnExitedAgent) {
  const Json exits[] = {Json{{"type", "exit"}, {"code", 3}, {"keep_stdout", true}},
                        Json{{"type", "exit"}, {"signal", 9}, {"keep_stdout", true}}};
  for (const auto& exit : exits) {
    const uint64_t generation = start_ready();
    ASSERT_TRUE(write(exit, generation).ok);
    // Four seconds is less than the five the left-over child would hold the output, so the wait
    // only succeeds if that child is ended along with the agent, by exit code or by signal alike.
    EXPECT_TRUE(wait_status("exited", generation, std::chrono::seconds(4))) << exit.dump();
    EXPECT_EQ(write(Json{{"type", "noop"}}, generation).payload, kRuntimeGone);
  }
}

// An agent that ends while the relay of its output lags behind (here held
// inside one frame, as a window slow to take it would hold it): a write
// meanwhile is told the agent ended, with its code, and the end of the
// output, once read, still says it exited, so the window lets the chat
// start another agent instead of keeping the gone one as ready.
TEST_F(SessionTest, AWriteBeforeTheEndOfTheOutputIsReadSaysTheAgentEnded) {
  // Shared between the test and the thread that relays the output: holding tells the test that the
  // relay is stuck, released lets it go on. Both change only under the mutex. Each closure owns a
  // share, so the gate stays alive as long as the sink that refers to it.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
  };
  const auto gate = std::make_shared<Gate>();
  // The earlier sink is captured before it is replaced, so events are still recorded. The lock
  // ends with the if block, which means forward runs without holding the mutex, and all events but
  // the one "hold" frame pass straight through.
  context_->sink = [gate, forward = context_->sink](std::string_view event, const Json& payload) {
    if (event == "vund://frame" && payload.value("type", "") == "hold") {
      std::unique_lock lock(gate->mutex);
      gate->holding = true;
      gate->changed.notify_all();
      gate->changed.wait(lock, [&] { return gate->released; });
    }
    forward(event, payload);
  };
  const auto release = [gate] {
    const std::lock_guard lock(gate->mutex);
    gate->released = true;
    gate->changed.notify_all();
  };
  const uint64_t generation = start_ready();
  // The agent's record gives its own pid; the test watches its parent, the process that reaps it.
  // The parent has to be looked up now, as it cannot be found from the pid once the agent is gone.
  const pid_t reaper = tarvo::testing::parent_of(agent_calls().back()["pid"].get<pid_t>());
  ASSERT_TRUE(write(Json{{"type", "emit_raw"}, {"text", R"({"type":"hold"})"}}, generation).ok);
  {
    std::unique_lock lock(gate->mutex);
    ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate->holding; }));
  }
  ASSERT_TRUE(write(Json{{"type", "exit"}, {"code", 3}}, generation).ok);
  const bool ended = tarvo::testing::gone_soon(reaper);
  // The relay has to be let go before the ASSERT, which returns from the test on failure and would
  // leave that thread waiting in the sink for good.
  if (!ended) release();
  ASSERT_TRUE(ended);
  // The relay is still held, so the end of the output is unread and the runtime still registered.
  // The write therefore reports the agent's end with its code; after the release the exited status
  // arrives and the same write finds no runtime at all.
  EXPECT_EQ(write(Json{{"type", "noop"}}, generation).payload, "VUND_NOT_SENT: o processo Vund já encerrou (código 3)");
  release();
  EXPECT_TRUE(wait_status("exited", generation));
  EXPECT_EQ(write(Json{{"type", "noop"}}, generation).payload, kRuntimeGone);
}

// What the agent's tool set apart in a session of its own, through a shell
// that has ended since, goes with the agent whether it exits or is stopped.
TEST_F(SessionTest, WhatAToolSetApartEndsWithTheAgent) {
  for (const bool stopped : {false, true}) {
    const uint64_t generation = start_ready();
    // The generation in the name keeps the two rounds apart, so the second cannot read the pid the
    // first one left.
    const auto pid_file = root() / ("apart-" + std::to_string(generation) + ".pid");
    ASSERT_TRUE(write(Json{{"type", "tool_child"}, {"pid_file", pid_file.string()}, {"detached", true}}, generation).ok);
    ASSERT_TRUE(tarvo::testing::eventually([&] { return stdfs::exists(pid_file); })) << stopped;
    const pid_t apart = std::stoi(read_file(pid_file));
    if (stopped) {
      ASSERT_TRUE(call("stop_vund_session", Json{{"runtimeGeneration", generation}}).ok);
    } else {
      ASSERT_TRUE(write(Json{{"type", "exit"}, {"code", 0}}, generation).ok);
      ASSERT_TRUE(wait_status("exited", generation));
    }
    const bool gone = tarvo::testing::gone_soon(apart, std::chrono::seconds(5));
    EXPECT_TRUE(gone) << stopped;
    // Clears up after a failure, so that a process that outlived its agent does not also outlive
    // the test.
    if (!gone) ::kill(apart, SIGKILL);
  }
}

TEST_F(SessionTest, WriteToAClosedInputFailsWithoutSigpipe) {
  start_ready();
  ASSERT_TRUE(write(Json{{"type", "close_stdin"}}).ok);
  // The agent confirms that its input is closed, so the write below cannot slip into a pipe that
  // is still open. By default a write to a pipe without a reader raises SIGPIPE, which would end
  // the whole test process instead of giving error 32.
  ASSERT_TRUE(wait_event("vund://frame", [](const Json& p) { return p.value("type", "") == "stdin_closed"; }));
  EXPECT_EQ(write(Json{{"type", "noop"}}).payload, "não foi possível enviar o comando ao Vund: Broken pipe (os error 32)");
  // Still registered: the next write finds out again.
  EXPECT_EQ(write(Json{{"type", "noop"}}).payload, "não foi possível enviar o comando ao Vund: Broken pipe (os error 32)");
}

TEST_F(SessionTest, FrameChecksComeBeforeTheLookup) {
  const std::string no_type = "VUND_NOT_SENT: o frame RPC precisa de um campo type";
  // Everything without a type that is a non-empty string: values that are not objects, a missing
  // type, a number and an empty text. No agent was started, so a lookup done first would have
  // answered that the runtime is gone.
  for (const Json& frame : {Json::array({1}), Json("prompt"), Json(3), Json::object(), Json{{"type", 1}},
                            Json{{"type", ""}}}) {
    EXPECT_EQ(write_vund_frame_blocking(inner(), frame, 1).error(), no_type) << frame.dump();
  }
  // A single blank is enough to count as a type, so this frame passes the check and fails at the
  // lookup instead.
  EXPECT_EQ(write_vund_frame_blocking(inner(), Json{{"type", " "}}, 1).error(), kRuntimeGone);

  // {"message":"…","type":"…"} is 24 bytes plus the two texts.
  auto sized = [](const char* type, size_t total) {
    // For "Prompt" with its six letters the message gets total - 30 bytes. The subtraction is
    // unsigned, so total must not be below 24 plus the length of the type.
    return Json{{"type", type}, {"message", std::string(total - 24 - std::strlen(type), 'm')}};
  };
  // Generation 7 does not exist, so the error shows how far the frame came: at the limit it
  // reaches the lookup, one byte more and it is refused for its length.
  EXPECT_EQ(write_vund_frame_blocking(inner(), sized("Prompt", kFrameLimit), 7).error(), kRuntimeGone);
  EXPECT_EQ(write_vund_frame_blocking(inner(), sized("Prompt", kFrameLimit + 1), 7).error(),
            "VUND_NOT_SENT: o comando Prompt excede o limite de 1 MiB");
}

TEST(FrameLengthTest, EachTypeHasItsLimitOnTheSerialisedLength) {
  // Tiny limits let the edges be tested with small numbers. The messages still name 160 MiB and 1
  // MiB, as their text does not follow the limits passed in. The type is compared by case:
  // "prompt" may have 100 bytes, "Prompt" falls under the other limit of 10.
  const FrameLimits small{.prompt = 100, .other = 10};
  struct Case {
    const char* type;
    size_t length;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {"prompt", 100, nullptr},
      {"prompt", 101, "VUND_NOT_SENT: o comando prompt excede o limite de 160 MiB"},
      {"Prompt", 10, nullptr},
      {"Prompt", 11, "VUND_NOT_SENT: o comando Prompt excede o limite de 1 MiB"},
      {"abort", 11, "VUND_NOT_SENT: o comando abort excede o limite de 1 MiB"},
  };
  for (const auto& c : cases) {
    auto checked = check_frame_length(c.type, c.length, small);
    EXPECT_EQ(checked.has_value(), c.error == nullptr) << c.type << " " << c.length;
    if (c.error && !checked) {
      EXPECT_EQ(checked.error(), c.error);
    }
  }
  // Without a third argument the real limits apply. Only a length is passed, so no text of that
  // size has to be built.
  EXPECT_TRUE(check_frame_length("prompt", kPromptFrameLimit));
  EXPECT_FALSE(check_frame_length("prompt", kPromptFrameLimit + 1));
}

TEST_F(SessionTest, AnExactlyFullFrameIsWritten) {
  start_ready();
  // The 24 bytes around the two texts and the 4 of "noop" are taken off, which makes the JSON
  // exactly kFrameLimit long. The agent must then read a line of that same length, so nothing was
  // cut or added to it.
  Json frame{{"type", "noop"}, {"message", std::string(kFrameLimit - 24 - 4, 'm')}};
  ASSERT_EQ(json::dump_sorted(frame).size(), kFrameLimit);
  ASSERT_TRUE(write(frame).ok);
  EXPECT_TRUE(wait_agent_stdin([](const std::string& line) { return line.size() == kFrameLimit; }));
}

TEST_F(SessionTest, ReleasingTheStateKillsEveryAgent) {
  start_ready();
  start_ready();
  std::vector<pid_t> agents;
  for (const auto& c : agent_calls()) {
    // The agent is also run once with --version, and such a call is recorded as well; only the RPC
    // runs start with --mode.
    if (c["argv"][0] == "--mode") agents.push_back(c["pid"].get<pid_t>());
  }
  ASSERT_EQ(agents.size(), 2u);
  // The context holds a share of the state too. Replacing it with an empty pointer leaves state_
  // as the last owner, so the reset below runs the destructor here, on this thread.
  context_->states.manage(std::shared_ptr<VundProcessState>());
  state_.reset();  // the last holder: every agent is killed and reaped here
  // Signal 0 sends nothing and only asks whether the pid exists. A child that was killed but not
  // waited for would still be found, so -1 shows that it was reaped as well.
  for (pid_t pid : agents) EXPECT_EQ(::kill(pid, 0), -1) << pid;
  EXPECT_EQ(payloads("vund://status").size(), 4u);  // no event at exit
  EXPECT_TRUE(no_status("exited"));
  // A new state goes back into the fixture and the context, so that whatever uses them after the
  // test body finds one.
  state_ = std::make_shared<VundProcessState>();
  context_->states.manage(state_);
}

}  // namespace
}  // namespace tarvo::vund::session
