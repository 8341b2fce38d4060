/*
 * Checks what the status command tells about a project: whether a usable Node.js is found, whether
 * the engine could be published, the state of the map folder and the figures printed by the status
 * script. The parsers and the folder check are tried directly first, then the command as a whole
 * with a fake Node.js that acts out played steps. A recurring rule is that trouble with Node.js,
 * the engine or the script still gives an answer, with defaults in the affected fields, while an
 * unusable project path is an error. Some tests change the process's current folder and put it
 * back before they check anything.
 */
#include <set>

#include "diagram/node.h"
#include "vexil/engine.h"
#include "vexil/map_state.h"
#include "vexil/engine_table.h"
#include "vexil/status.h"
#include "vexil/vendor_table.h"
#include "vexil_env.h"

namespace tarvo::vexil {
namespace {

namespace stdfs = std::filesystem;

// The major version must be at least 18, and "22" shows that nothing has to follow it. Blanks
// around the text and repeated leading v's are tolerated, a plus passes, a minus does not, and a
// number too large to hold is refused instead of wrapping round.
TEST(NodeVersion, TheVersionTable) {
  const struct {
    const char* printed;
    // The accepted text is what was printed, trimmed but otherwise unchanged: " vv22.3.1 " gives
    // "vv22.3.1", not "22.3.1".
    std::optional<std::string> accepted;
  } cases[] = {
      {"v17.9.1\n", std::nullopt}, {"v18.0.0\n", "v18.0.0"}, {"22", "22"},         {" vv22.3.1 \n", "vv22.3.1"},
      {"v+18.2", "v+18.2"},        {"v-18.0", std::nullopt}, {"v.18", std::nullopt}, {"v99999999999999999999.1", std::nullopt},
      {"", std::nullopt},          {"node v20", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(diagram::accepted_node_version(c.printed), c.accepted) << c.printed;
}

TEST(EngineStatusLine, ReadsOnlyTheLastNonBlankLineWhole) {
  // The line before it is plain progress text and the ones after it are blank, one of them holding
  // spaces, so the reader has to search back from the end.
  const auto full = engine_status_of(
      "scanning\n{\"language\":\"en\",\"stale\":{\"commits\":2,\"changedFiles\":5},\"health\":{\"important\":1,"
      "\"worth\":2,\"minor\":3},\"codeFiles\":9,\"estimateMinutes\":4,\"generation\":{\"running\":true,\"mode\":\"map\"},"
      "\"mapReady\":true}\r\n\n   \n");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->language, "en");
  EXPECT_EQ(full->stale->changed_files, 5u);
  EXPECT_EQ(full->health->minor, 3u);
  EXPECT_EQ(full->generation->mode, "map");
  // The generation has no phase here, and that alone does not make the line unreadable.
  EXPECT_EQ(full->generation->phase, std::nullopt);

  // An unknown language is dropped without losing the rest of the line, and a figure that is not
  // there reads as zero.
  const auto other = engine_status_of(R"({"language":"fr","codeFiles":12})");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->language, std::nullopt);
  EXPECT_EQ(other->code_files, 12u);
  EXPECT_EQ(other->estimate_minutes, 0u);

  // One wrong part spoils the whole line: a group with a field missing, a negative number, a
  // fraction, a null, text after the object. The row with "not json" also shows that an earlier
  // good line is not used instead.
  for (const char* unreadable : {R"({"stale":{"commits":3}})", R"({"health":{"important":-1,"worth":0,"minor":0}})",
                                 R"({"codeFiles":1.5})", R"({"codeFiles":null})", R"({"codeFiles":3} x)",
                                 R"({"generation":{"mode":"map"}})", "{\"codeFiles\":3}\nnot json\n", "[]", "  \n"}) {
    EXPECT_FALSE(engine_status_of(unreadable)) << unreadable;
  }
}

// The published engine holds the files its table names, under those names
// (the vendor step's licences included), and our own helper modules beside
// them: nothing else, and no test.
TEST(EngineTable, TheNamedFilesAndOurHelpers) {
  std::set<std::string> published;
  for (const auto& entry : engine_files()) published.insert(std::string(entry.path));
  // The vendor table's paths are relative to its own folder, so the prefix is put back to compare
  // them with the published names.
  for (const auto& entry : vendor_files()) published.insert("assets/vendor/" + std::string(entry.path));
  const std::set<std::string> named = {
      "LICENSE", "SKILL.md", "TARVO-SOURCE.json", "THIRD_PARTY_NOTICES.md", "assets/favicon.svg",
      "assets/graph-query.js", "assets/logo.svg", "assets/query-cli.mjs", "assets/serve.mjs", "assets/ui/05-theme.js",
      "assets/ui/06-blueprint.js", "assets/ui/10-glossary.js", "assets/ui/20-health.js", "assets/ui/25-recent.js",
      "assets/ui/30-screens.js", "assets/ui/40-tour.js", "assets/ui/60-export.js", "assets/vendor/elk.bundled.js",
      "assets/vendor/elkjs-LICENSE.md", "assets/vendor/fonts/inter-LICENSE.txt",
      "assets/vendor/fonts/inter-latin-ext-wght-normal.woff2", "assets/vendor/fonts/inter-latin-wght-normal.woff2",
      "assets/vendor/fonts/jetbrains-mono-LICENSE.txt",
      "assets/vendor/fonts/jetbrains-mono-latin-ext-wght-normal.woff2",
      "assets/vendor/fonts/jetbrains-mono-latin-wght-normal.woff2", "assets/viewer.html", "references/blueprint.md",
      "references/choosing-boundaries.md", "references/schema.md", "references/writing-descriptions.md",
      "scripts/build.mjs", "scripts/describe.mjs", "scripts/generate.mjs", "scripts/lib/agent.mjs",
      "scripts/lib/blueprint.mjs", "scripts/lib/claudemd.mjs", "scripts/lib/common.mjs", "scripts/lib/extract.mjs",
      "scripts/lib/health.mjs", "scripts/lib/names.mjs", "scripts/lib/resolve.mjs", "scripts/lib/routes.mjs",
      "scripts/lib/screens.mjs", "scripts/open.mjs", "scripts/plan.mjs", "scripts/recent.mjs", "scripts/refresh.mjs",
      "scripts/scan.mjs", "scripts/status.mjs"};
  const std::set<std::string> helpers = {
      "scripts/lib/assign.mjs", "scripts/lib/beneath.mjs", "scripts/lib/boundedRead.mjs", "scripts/lib/checks.mjs",
      "scripts/lib/flock.mjs", "scripts/lib/glob.mjs", "scripts/lib/model.mjs", "scripts/lib/page.mjs", "scripts/lib/pool.mjs",
      "scripts/lib/readBeneath.mjs", "scripts/lib/recordsWorker.mjs", "scripts/lib/scanCache.mjs",
      "scripts/lib/scanFile.mjs", "scripts/lib/scanWorker.mjs"};
  std::set<std::string> expected = named;
  expected.insert(helpers.begin(), helpers.end());
  // A set swallows a name written twice, so the count catches a slip in the list above. Adding a
  // file to the engine's table means changing both the list and this number.
  EXPECT_EQ(named.size(), 49u);
  // Equality works in both directions: it fails for a file that is missing and for one that nobody
  // named.
  EXPECT_EQ(published, expected);
}

class MapStateTest : public VexilTest {
 protected:
  stdfs::path map() const { return project_dir() / ".tarvo/orvix"; }
};

TEST_F(MapStateTest, MarkersPageAndConflicts) {
  EXPECT_FALSE(map_state(project_dir()).folder_conflict);
  stdfs::create_directories(map());
  EXPECT_FALSE(map_state(project_dir()).folder_conflict);  // empty: not a conflict
  // A folder with content but none of the map's own files belongs to someone else.
  write_file(map() / "notes.txt", "mine");
  auto state = map_state(project_dir());
  EXPECT_TRUE(state.folder_conflict);
  EXPECT_FALSE(state.map_ready);

  stdfs::create_directories(map() / ".cache");
  // The foreign note is still there, but the folder now counts as the map's. The page exists and
  // is empty, so the map is not ready and has no time of update.
  write_file(map() / "index.html", "");
  state = map_state(project_dir());
  EXPECT_FALSE(state.folder_conflict);
  EXPECT_FALSE(state.map_ready);
  EXPECT_EQ(state.map_updated_at, std::nullopt);

  write_file(map() / "index.html", "<html>");
  // An hour back, so that the current time cannot be mistaken for the page's own time.
  const auto when = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
  stdfs::last_write_time(map() / "index.html", when);
  state = map_state(project_dir());
  EXPECT_TRUE(state.map_ready);
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before it is cut to whole milliseconds.
  const auto expected = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::file_clock::to_sys(when).time_since_epoch());
  EXPECT_EQ(state.map_updated_at, static_cast<uint64_t>(expected.count()));

  write_file(root() / "plan.json", "{}");
  stdfs::create_symlink(root() / "plan.json", map() / "plan.json");
  EXPECT_FALSE(map_state(project_dir()).blueprint);  // a marker, but a link is no blueprint
  // The link has to go first: a write to that name could pass through it and leave a link in
  // place, and the next check would fail.
  stdfs::remove(map() / "plan.json");
  write_file(map() / "plan.json", "{}");
  EXPECT_TRUE(map_state(project_dir()).blueprint);
}

// A committed link at `.tarvo` or `.tarvo/orvix` would have the engine
// write elsewhere: reported as a conflict, whatever it leads to.
TEST_F(MapStateTest, ALinkedMapFolderIsAConflict) {
  for (const std::string linked : kLinkedFolders) {
    const auto outside = root() / ("elsewhere" + std::to_string(linked.size()));
    const auto project = project_linking("linked" + std::to_string(linked.size()), linked, outside);
    // With a finished map behind the link, an answer of not ready can come only from the link
    // being refused.
    make_map(project);  // a drawn map where the link leads
    const auto state = map_state(project);
    EXPECT_TRUE(state.folder_conflict) << linked;
    EXPECT_FALSE(state.map_ready || state.blueprint) << linked;
    EXPECT_EQ(error_of(map_folder_inside(project)), "A pasta .tarvo do projeto aponta para fora do projeto.") << linked;
    // Status reports the link as a conflict inside a normal answer, whereas the same folder makes
    // opening and stopping fail.
    const Json status = call("get_vexil_status", Json{{"projectPath", project.string()}}).value();
    EXPECT_EQ(status["folderConflict"], true) << linked;
    EXPECT_EQ(status["mapReady"], false) << linked;
  }
  // The counterpart: a project without links passes the same check.
  EXPECT_TRUE(map_folder_inside(project_dir()));
}

class StatusTest : public VexilTest {};

// Three ways for the path to be unusable, each with its own message: blank, not there, and there
// but not a folder.
TEST_F(StatusTest, ProjectTexts) {
  EXPECT_EQ(call("get_vexil_status", Json{{"projectPath", "  "}}).error(), "Selecione um projeto para gerar o Orvix.");
  EXPECT_EQ(call("get_vexil_status", Json{{"projectPath", (root() / "missing").string()}}).error(),
            "A pasta do projeto não existe ou não está acessível.");
  write_file(root() / "file.txt", "x");
  EXPECT_EQ(call("get_vexil_status", Json{{"projectPath", (root() / "file.txt").string()}}).error(),
            "O caminho selecionado não é uma pasta de projeto.");
}

TEST_F(StatusTest, NodeVersionsThroughTarvoInvoke) {
  const struct {
    const char* version;
    bool accepted;
  } cases[] = {{"v17.9.1", false}, {"v18.0.0", true}, {"22", true}};
  for (const auto& c : cases) {
    set_env("FAKE_NODE_VERSION", c.version);
    // The path is sent with a space on either side and must come back trimmed.
    const Json status = invoke("get_vexil_status", Json{{"projectPath", " " + project_dir().string() + " "}}).value();
    EXPECT_EQ(status["nodeAvailable"], c.accepted) << c.version;
    // A version that is too old is reported as null, so the caller does not learn which one was
    // found.
    EXPECT_EQ(status["nodeVersion"], c.accepted ? Json(c.version) : Json(nullptr)) << c.version;
    EXPECT_EQ(status["projectPath"], project_dir().string());
  }
  set_env("FAKE_NODE_VERSION", "v20.1.0");
  // The version printed is good and only the exit code is bad, so a failed probe is not believed
  // whatever it prints.
  set_env("FAKE_NODE_VERSION_EXIT", "1");
  EXPECT_EQ(call("get_vexil_status", project_args()).value()["nodeAvailable"], false);
  // Back to success, so that the refusal below can come from the time limit alone.
  set_env("FAKE_NODE_VERSION_EXIT", "0");
  // A probe that sleeps far longer than a loaded machine could take to
  // answer: the answer well before its end shows it was not waited for.
  set_env("FAKE_NODE_VERSION_SLEEP", "120");
  // Cuts the probe's limit to 300 ms, far below the sleep of 120 seconds.
  set_env("TARVO_TEST_NODE_PROBE_MS", "300");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(call("get_vexil_status", project_args()).value()["nodeAvailable"], false);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST_F(StatusTest, ALinkedNodeIsSkippedForALaterRegularOne) {
  const auto linked = root() / "linked";
  stdfs::create_directories(linked);
  // The link leads to a working fake, so being a link is the only thing that rules it out.
  stdfs::create_symlink(node_dir_ / "node", linked / "node");
  const auto later = root() / "later";
  install_node(later);
  // The regular one comes before the system folders, so a Node.js installed on the machine cannot
  // take its place.
  set_path(linked.string() + ":" + later.string() + ":/usr/bin:/bin");
  EXPECT_EQ(diagram::node_binary(), later / "node");
  set_path((root() / "empty").string());
  EXPECT_EQ(diagram::node_binary(), std::nullopt);
  const Json status = call("get_vexil_status", project_args()).value();
  EXPECT_EQ(status["nodeAvailable"], false);
  EXPECT_TRUE(node_runs().empty());
}

// A node found through a relative search path entry is looked for from our
// own folder; the status run, which starts in the project, starts that same
// file and never the project's namesake.
TEST_F(StatusTest, ANodeFoundThroughARelativeEntryIsTheOneThatRuns) {
  const auto ours = root() / "ours";
  install_node(ours / "bin");
  const auto ran = root() / "project-node-ran";
  // Leaves a marker and fails, so a run of the project's file would show twice: in the marker and
  // in the status.
  write_script(project_dir() / "bin" / "node", "#!/bin/sh\ntouch '" + ran.string() + "'\nexit 1\n");
  play(Json::array({{{"out", R"({"codeFiles":7})"}}}), "status.mjs");
  set_path("bin:/usr/bin:/bin");
  const auto before = stdfs::current_path();
  // The current folder belongs to the whole process and gives the entry "bin" its meaning. It is
  // put back right after the call, before any check, so that later tests start from the usual
  // place.
  stdfs::current_path(ours);
  const Json status = call("get_vexil_status", project_args()).value();
  stdfs::current_path(before);
  EXPECT_FALSE(stdfs::exists(ran));
  EXPECT_EQ(status["nodeAvailable"], true);
  // The 7 comes from the played script, so our own Node.js did run it. A missing marker alone
  // would also fit nothing having run.
  EXPECT_EQ(status["codeFiles"], 7) << status.dump();
}

// The engine's own status script runs git in the project: a relative search
// path entry reaches it looked in from our folder, never from the project's.
TEST_F(StatusTest, TheStatusScriptsGitIsNeverTheProjects) {
  const auto ours = root() / "ours";
  stdfs::create_directories(ours / "bin");
  const auto ran = root() / "project-git-ran";
  write_script(project_dir() / "bin" / "git", "#!/bin/sh\ntouch '" + ran.string() + "'\nexit 1\n");
  stdfs::create_directories(project_dir() / ".git");  // a repository for the script to list
  stdfs::create_directories(root() / "no-overlay");  // the engine's real status script
  set_env("TARVO_TEST_VEXIL_ENGINE_OVERLAY", (root() / "no-overlay").string());
  // The relative entry stands first, and our own bin folder is empty. A git looked up from the
  // project would therefore be the one that leaves the marker.
  set_path("bin:" + node_dir_.string() + ":/usr/bin:/bin");
  const auto before = stdfs::current_path();
  stdfs::current_path(ours);
  const Json status = call("get_vexil_status", project_args()).value();
  stdfs::current_path(before);
  EXPECT_FALSE(stdfs::exists(ran));
  EXPECT_EQ(status["available"], true) << status.dump();
  // Proves that the status script really ran, without which the missing marker would say nothing
  // about git.
  EXPECT_EQ(node_runs().size(), 1u);
}

TEST_F(StatusTest, TheWholeAnswerWithTheStatusScript) {
  make_map(project_dir());
  // The figures sit between a progress line and an empty one, so the command has to pick the right
  // line out of real-looking output.
  play(Json::array({{{"out", "scanning"}},
                    {{"out", R"({"language":"pt-BR","stale":{"commits":1,"changedFiles":2},"codeFiles":30,"estimateMinutes":3})"}},
                    {{"out", ""}}}),
       "status.mjs");
  const Json status = invoke("get_vexil_status", project_args()).value();
  // The order counts as well as the names. It is not alphabetical, so the answer has to keep the
  // order in which its fields were added.
  const std::vector<std::string> keys = {
      "projectPath", "nodeAvailable",   "nodeVersion", "nodeMinMajor",   "available",    "engineVersion", "engineDir",
      "skillFile",   "scriptsDir",      "engineError", "outputDir",      "mapReady",     "mapUpdatedAt",  "blueprint",
      "folderConflict", "language",     "stale",       "health",         "codeFiles",    "estimateMinutes", "generation"};
  std::vector<std::string> got;
  for (const auto& [key, _] : status.items()) got.push_back(key);
  EXPECT_EQ(got, keys);
  EXPECT_EQ(status["nodeMinMajor"], 18);
  EXPECT_EQ(status["engineVersion"], "1.0.0");
  EXPECT_EQ(status["outputDir"], ".tarvo/orvix");
  EXPECT_EQ(status["mapReady"], true);
  EXPECT_EQ(status["engineError"], nullptr);
  EXPECT_TRUE(status["engineDir"].get<std::string>().find("vexil-engine-1.0.0") != std::string::npos);
  EXPECT_EQ(status["language"], "pt-BR");
  EXPECT_EQ(status["stale"], Json::parse(R"({"commits":1,"changedFiles":2})"));
  // The script said nothing about health, which comes out as null and not as a group of zeros.
  EXPECT_EQ(status["health"], nullptr);
  EXPECT_EQ(status["codeFiles"], 30);
  const auto runs = node_runs();
  ASSERT_EQ(runs.size(), 1u);
  // The expected path is built from the folder the answer itself names, which ties the reported
  // scripts folder to the one really used.
  EXPECT_EQ(runs[0]["argv"], Json::array({status["scriptsDir"].get<std::string>() + "/status.mjs",
                                          project_dir().string(), "--json"}));
  // The script runs from our folder and learns the project only from its argument.
  EXPECT_EQ(runs[0]["cwd"], std::filesystem::current_path().string());
}

TEST_F(StatusTest, AStatusScriptThatFailsOrHangsLeavesTheDefaults) {
  // The group lacks its changedFiles, so the line cannot be read and the defaults stay.
  play(Json::array({{{"out", R"({"stale":{"commits":4}})"}}}), "status.mjs");
  Json status = call("get_vexil_status", project_args()).value();
  EXPECT_EQ(status["stale"], nullptr);
  EXPECT_EQ(status["codeFiles"], 0);

  // This line can be read, but the exit code of 2 makes the command discard it.
  play(Json::array({{{"out", R"({"codeFiles":7})"}}, {{"exit", 2}}}), "status.mjs");
  EXPECT_EQ(call("get_vexil_status", project_args()).value()["codeFiles"], 0);

  // Makes each second of the time limits last 100 ms, so the limit is reached long before the
  // script's sleep ends.
  short_seconds(100);
  // Sleeps far longer than a loaded machine could take to answer: the answer
  // well before its end shows the script was not waited for.
  play(Json::array({{{"out", R"({"codeFiles":7})"}}, {{"sleep", 120}}}), "status.mjs");
  const auto started = std::chrono::steady_clock::now();
  status = call("get_vexil_status", project_args()).value();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  // The figure was printed before the sleep, yet it does not count, because the script never
  // finished in time.
  EXPECT_EQ(status["codeFiles"], 0);
}

TEST_F(StatusTest, AFailingPublicationShowsInEngineError) {
  // A regular file stands where the engine's parent folder should be, so nothing can be published
  // beneath it.
  write_file(tmp() / "Tarvo", "not a folder");
  const Json status = invoke("get_vexil_status", project_args()).value();
  // The command itself still succeeds. The failure is told in this field, and the folders that
  // depend on the engine are null.
  EXPECT_TRUE(status["engineError"].is_string());
  EXPECT_NE(status["engineError"].get<std::string>().find("Tarvo"), std::string::npos) << status["engineError"];
  EXPECT_EQ(status["engineDir"], nullptr);
  EXPECT_EQ(status["scriptsDir"], nullptr);
  EXPECT_EQ(status["available"], false);
  // Without a published engine there is no status script to start, although Node.js is there.
  EXPECT_TRUE(node_runs().empty());
}

}  // namespace
}  // namespace tarvo::vexil
