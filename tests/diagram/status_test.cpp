/*
 * Asks for the diagram status of a temporary project through the registered command, and calls the
 * search for the newest page directly where only that matters. The status joins three independent
 * things: the node found on PATH, the engine published under the temporary folder, and the latest
 * page in .tarvo/diagrams or .archify. Tests shape each one from outside, with a script posing as
 * node, a file blocking the publication, or pages with chosen times, sizes and links. A missing
 * part shows up as null or false in the status, while an unusable project path makes the call
 * fail.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "diagram/commands.h"
#include "diagram/status.h"
#include "registry/registry.h"
#include "testlib/test_env.h"

namespace tarvo::diagram {
namespace {

namespace stdfs = std::filesystem;

class DiagramTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    app_ = tarvo::testing::test_context();
  }
  Result<Json> call(Json args) { return registry_.invoke("get_diagram_status", std::move(args), AppHandle(app_)); }
  stdfs::path project() const { return project_dir(); }
  // A page with a modification time `seconds` after a fixed moment.
  void page(const stdfs::path& relative, int seconds, const std::string& body = "<html></html>") {
    // Written before its time is set, since writing stamps the file with the present moment.
    write_file(project() / relative, body);
    const auto base = stdfs::file_time_type::clock::now() - std::chrono::hours(2);
    stdfs::last_write_time(project() / relative, base + std::chrono::seconds(seconds));
  }
  // Reduces the find to its path relative to the project; no value means that no page qualified.
  std::optional<std::string> latest() {
    auto found = latest_diagram(project());
    return found ? std::optional<std::string>(found->relative) : std::nullopt;
  }

  // Context and registry last for the whole test, so repeated calls meet the same state, which the
  // test of the remembered node version needs.
  std::shared_ptr<AppContext> app_;
  Registry registry_ = tarvo::testing::registry_of(commands());
};

TEST_F(DiagramTest, ProjectTexts) {
  // A path of blanks alone counts as no project chosen.
  EXPECT_EQ(call(Json{{"projectPath", "   "}}).error(), "Selecione um projeto para gerar o diagrama.");
  EXPECT_EQ(call(Json{{"projectPath", (root() / "missing").string()}}).error(),
            "A pasta do projeto não existe ou não está acessível.");
  write_file(root() / "f", "x");
  EXPECT_EQ(call(Json{{"projectPath", (root() / "f").string()}}).error(),
            "O caminho selecionado não é uma pasta de projeto.");
  // Blanks around a path are cut, and the status gives back the trimmed path.
  EXPECT_EQ(call(Json{{"projectPath", "  " + project().string() + "  "}}).value()["projectPath"], project().string());
}

TEST_F(DiagramTest, TheToolIsPublishedAndTheKeysInOrder) {
  // PATH names a folder that was never made, so a node installed on the machine cannot change the
  // result.
  set_path((root() / "empty").string());  // no node at all
  const Json status = call(Json{{"projectPath", project().string()}}).value();
  std::vector<std::string> keys;
  for (const auto& [key, _] : status.items()) keys.push_back(key);
  // The order is not alphabetical, so this holds only while the Json type keeps keys as they were
  // inserted.
  EXPECT_EQ(keys, (std::vector<std::string>{"projectPath", "nodeAvailable", "nodeVersion", "nodeMinMajor", "available",
                                            "engineVersion", "engineDir", "skillFile", "cliPath", "engineError",
                                            "outputDir", "latestDiagram", "latestDiagramUpdatedAt"}));
  EXPECT_EQ(status["nodeAvailable"], false);
  EXPECT_EQ(status["nodeVersion"], nullptr);
  // Speaks of the engine alone: it is true here although node is missing.
  EXPECT_EQ(status["available"], true);
  EXPECT_EQ(status["engineVersion"], "3.2.0");
  EXPECT_EQ(stdfs::path(status["engineDir"].get<std::string>()),
            tmp() / "Tarvo" / "builtin" / "diagram-engine-3.2.0-208acba");
  EXPECT_EQ(status["cliPath"], status["engineDir"].get<std::string>() + "/bin/archify.mjs");
  EXPECT_TRUE(stdfs::is_regular_file(status["skillFile"].get<std::string>()));
  EXPECT_EQ(status["outputDir"], ".tarvo/diagrams");
  EXPECT_EQ(status["latestDiagram"], nullptr);
}

// The provenance record describes the tree that is carried: this
// checkout's folder, its package's name and version (the version the status
// reports), its licence, and no upstream commit or left-out files.
TEST_F(DiagramTest, TheProvenanceRecordDescribesTheCarriedTree) {
  set_path((root() / "empty").string());
  const Json status = call(Json{{"projectPath", project().string()}}).value();
  const stdfs::path published = status["engineDir"].get<std::string>();
  const Json source = json::parse_json(read_file(published / "TARVO-SOURCE.json")).value();
  std::vector<std::string> keys;
  for (const auto& [key, _] : source.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "id", "version", "repository", "commit", "path", "license",
                                            "omitted"}));
  // The checkout's copy is found through the path in the published record itself, so a wrong path
  // there fails the next check.
  const stdfs::path carried = tarvo::testing::source_dir() / source["path"].get<std::string>();
  ASSERT_TRUE(stdfs::is_regular_file(carried / "TARVO-SOURCE.json")) << carried;
  // Equal contents show that the published tool is the one carried in the checkout.
  EXPECT_EQ(read_file(carried / "bin/archify.mjs"), read_file(published / "bin/archify.mjs"));
  const Json package = json::parse_json(read_file(published / "package.json")).value();
  EXPECT_EQ(source["id"], package["name"]);
  EXPECT_EQ(source["version"], package["version"]);
  EXPECT_EQ(source["version"], status["engineVersion"]);
  EXPECT_EQ(source["license"], package["license"]);
  EXPECT_TRUE(read_file(published / "LICENSE").starts_with("MIT License"));
  EXPECT_EQ(source["commit"], nullptr);
  EXPECT_EQ(source["omitted"], Json::array());
}

TEST_F(DiagramTest, AnUnchangedNodeIsAskedItsVersionOnce) {
  const auto runs = root() / "runs";
  const auto answering = [&](const std::string& version) {
    // Each start adds a line to the file, so the number of lines is the number of times node was
    // really run.
    write_script(root() / "bin/node", "#!/bin/sh\necho run >> '" + runs.string() + "'\necho " + version + "\n");
  };
  answering("v20.0.0");
  set_path((root() / "bin").string());
  // Three calls but one line in the file: the second and third use the remembered answer.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(call(Json{{"projectPath", project().string()}}).value()["nodeVersion"], "v20.0.0");
  EXPECT_EQ(read_file(runs), "run\n");
  // Rewriting the script changes the program file, so the remembered version no longer holds and
  // node is run once more.
  answering("v22.10.0");
  EXPECT_EQ(call(Json{{"projectPath", project().string()}}).value()["nodeVersion"], "v22.10.0");
  EXPECT_EQ(read_file(runs), "run\nrun\n");
  answering("v16.0.0");  // too old: not accepted, so asked every time
  // A refused version is not remembered: these two calls add two runs to the earlier two, which
  // gives four lines.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(call(Json{{"projectPath", project().string()}}).value()["nodeVersion"], nullptr);
  EXPECT_EQ(read_file(runs), "run\nrun\nrun\nrun\n");
}

// A version answer cut at the probe's cap is no answer, however it starts;
// what the probe started goes with it.
TEST_F(DiagramTest, AVersionAnswerPastTheCapIsNoVersion) {
  const auto pids = root() / "pids";
  // The script sets its own PATH because the test's holds only the fake's folder, where sleep and
  // head are not found. The sleeping helper's streams go to /dev/null so that it does not hold the
  // probe's pipe open. The 100,000 spaces after v22.0.0 would vanish in trimming, so only the cap
  // can turn this answer down.
  write_script(root() / "bin/node", "#!/bin/sh\nPATH=/usr/bin:/bin\nsleep 300 </dev/null >/dev/null 2>&1 &\necho $! >> '" +
                                        pids.string() + "'\necho v22.0.0\nhead -c 100000 /dev/zero | tr '\\0' ' '\n");
  set_path((root() / "bin").string());
  const Json status = call(Json{{"projectPath", project().string()}}).value();
  EXPECT_EQ(status["nodeVersion"], nullptr);
  EXPECT_EQ(status["nodeAvailable"], false);
  for (const pid_t helper : tarvo::testing::pids_in(pids)) {
    EXPECT_TRUE(tarvo::testing::gone_soon(helper, std::chrono::seconds(5))) << helper;
    ::kill(helper, SIGKILL);
  }
}

TEST_F(DiagramTest, AFailedPublicationIsReportedNotFailed) {
  // A plain file where the Tarvo folder belongs keeps the engine's folders from being made. The
  // call still returns a status, with the reason in engineError and the engine's paths null.
  write_file(tmp() / "Tarvo", "a file");
  const Json status = call(Json{{"projectPath", project().string()}}).value();
  EXPECT_TRUE(status["engineError"].is_string());
  EXPECT_EQ(status["engineDir"], nullptr);
  EXPECT_EQ(status["cliPath"], nullptr);
  EXPECT_EQ(status["available"], false);
}

TEST_F(DiagramTest, DepthCaseAndSize) {
  page(".archify/a/one.html", 1);
  page(".archify/a/b/two.HTML", 2);
  page(".archify/a/b/c/three.html", 9);  // three levels down: not looked at
  page(".archify/four.htm", 9);
  page(".archify/empty.html", 9, "");
  // Two pages qualify, with times 1 and 2, and the later one wins; its upper-case ending counts.
  // The others are newer, at 9, but are too deep, end in .htm or are empty.
  EXPECT_EQ(latest(), ".archify/a/b/two.HTML");
  // Over 100 MiB (a sparse file) does not count; exactly 100 MiB does.
  page(".archify/big.html", 10);
  ASSERT_EQ(::truncate((project() / ".archify/big.html").c_str(), kMaxDiagramBytes + 1), 0);
  // Dated now, about two hours after the other pages, so the size alone can keep it from winning.
  stdfs::last_write_time(project() / ".archify/big.html", stdfs::file_time_type::clock::now());
  EXPECT_EQ(latest(), ".archify/a/b/two.HTML");
  // Cut by one byte to the limit itself, which is still accepted.
  ASSERT_EQ(::truncate((project() / ".archify/big.html").c_str(), kMaxDiagramBytes), 0);
  stdfs::last_write_time(project() / ".archify/big.html", stdfs::file_time_type::clock::now());
  EXPECT_EQ(latest(), ".archify/big.html");
}

TEST_F(DiagramTest, NewestWinsAcrossFoldersAndTiesGoToTheFirst) {
  page(".tarvo/diagrams/old.html", 1);
  page(".archify/new/new.html", 5);
  const Json status = call(Json{{"projectPath", project().string()}}).value();
  // The time decides, not the folder: the newer page wins although .tarvo/diagrams is looked at
  // first.
  EXPECT_EQ(status["latestDiagram"], ".archify/new/new.html");
  EXPECT_EQ(status["outputDir"], ".tarvo/diagrams");
  EXPECT_TRUE(status["latestDiagramUpdatedAt"].is_number_unsigned());
  page(".tarvo/diagrams/old.html", 5);
  EXPECT_EQ(latest(), ".tarvo/diagrams/old.html");
}

TEST_F(DiagramTest, LinksAreSkipped) {
  page("elsewhere/x.html", 5);
  stdfs::create_directories(project() / ".tarvo");
  // Three places for a link are tried: the diagrams folder itself, a page, and a folder below
  // .archify. The real page lies outside both searched folders, so it could be found only through
  // one of them.
  stdfs::create_symlink(project() / "elsewhere", project() / ".tarvo/diagrams");
  stdfs::create_directories(project() / ".archify");
  stdfs::create_symlink(project() / "elsewhere/x.html", project() / ".archify/x.html");
  stdfs::create_symlink(project() / "elsewhere", project() / ".archify/sub");
  EXPECT_EQ(latest(), std::nullopt);
}

// A cloned repository may carry `.tarvo` as a link to any folder: the scan
// must not list pages outside the project through it.
TEST_F(DiagramTest, ALinkOnTheWayToTheFoldersIsNotFollowed) {
  const stdfs::path outside = root() / "outside";
  write_file(outside / "diagrams/secret.html", "<html></html>");
  stdfs::create_symlink(outside, project() / ".tarvo");
  EXPECT_EQ(latest(), std::nullopt);
  // The linked .tarvo is passed over without ending the search, so a page in .archify is still
  // found.
  page(".archify/own.html", 1);
  EXPECT_EQ(latest(), ".archify/own.html");
}

TEST_F(DiagramTest, TheEntryLimitIsShared) {
  stdfs::create_directories(project() / ".tarvo/diagrams");
  // Files that are not pages use up the limit too, and these fill it exactly before .archify gets
  // its turn.
  for (size_t i = 0; i < kScanEntryLimit; ++i) {
    const auto file = project() / ".tarvo/diagrams" / ("n" + std::to_string(i) + ".txt");
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  page(".archify/late.html", 5);
  EXPECT_EQ(latest(), std::nullopt);  // the 4,096 entries were spent before .archify
  // One file fewer leaves 4,095 entries in the first folder, so the last one allowed goes to
  // late.html.
  stdfs::remove(project() / ".tarvo/diagrams/n0.txt");
  EXPECT_EQ(latest(), ".archify/late.html");
}

}  // namespace
}  // namespace tarvo::diagram
