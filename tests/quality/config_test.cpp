#include "quality/config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "quality/project.h"
#include "quality/runner.h"
#include "quality_env.h"
#include "support/fd.h"
#include "testlib/no_wait.h"

namespace tarvo::quality {
namespace {

namespace stdfs = std::filesystem;

std::vector<std::string> names(const Result<std::vector<QualityCheck>>& checks) {
  std::vector<std::string> out;
  for (const auto& c : checks.value()) out.push_back(c.name);
  return out;
}

TEST(QualityScripts, OnlyTheNamesAndSizesThatMayBeApprovedAreOffered) {
  const std::string long_name(81, 'a');
  const std::string max_name(80, 'b');
  const Json scripts{{"build", "x"},      {"prebuild", "x"}, {"postinstall", "x"}, {"prettier", "x"},
                     {"preview", "x"},    {"post", "x"},     {"rebuild", "x"},     {"test:unit", "x"},
                     {"lint_fix", "x"},   {long_name, "x"},  {max_name, "x"},      {"a.b", "x"},
                     {"a/b", "x"},        {"a b", "x"},      {"ção", "x"},         {"empty", ""},
                     {"number", 5},       {"big", std::string(4097, 'x')},         {"fits", std::string(4096, 'x')},
                     {"Lint", "x"},       {"build:css", "x"}, {"lint", "x"}};
  const auto offered = available_in(Json{{"scripts", scripts}}.dump());
  EXPECT_EQ(names(offered), (std::vector<std::string>{"Lint", max_name, "build:css", "fits", "lint", "lint_fix",
                                                      "rebuild", "test:unit"}));
  EXPECT_EQ(names(available_in(R"({"scripts": []})")), std::vector<std::string>{});
  EXPECT_EQ(names(available_in(R"([1])")), std::vector<std::string>{});
  EXPECT_EQ(available_in("{").error(), "package.json inválido: EOF while parsing an object at line 1 column 1");
}

TEST(QualityScripts, HooksBecomeLinesOfTheCommand) {
  const auto three = available_in(R"({"scripts": {"posttest": "b", "test": "t", "pretest": "a"}})").value();
  ASSERT_EQ(three.size(), 1u);
  EXPECT_EQ(three[0].command, "pretest: a\ntest: t\nposttest: b");
  const auto numeric = available_in(R"({"scripts": {"test": "t", "pretest": 1, "posttest": "b"}})").value();
  EXPECT_EQ(numeric[0].command, "test: t\nposttest: b");
  const Json long_hook{{"scripts", {{"test", "t"}, {"posttest", std::string(4097, 'x')}}}};
  EXPECT_TRUE(available_in(long_hook.dump()).value().empty());
}

TEST(QualityKey, LabelZeroByteAndData) {
  EXPECT_EQ(private_key("a", "bc").size(), 64u);
  EXPECT_NE(private_key("a", "bc"), private_key("ab", "c"));
  EXPECT_EQ(private_key("", ""), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
}

class QualityConfigTest : public QualityTest {};

TEST_F(QualityConfigTest, ProjectPathsMustBeAbsoluteFolders) {
  write_file(root() / "file", "x");
  for (const std::string& path : {std::string("project"), (root() / "file").string(), (root() / "none").string(),
                                 std::string(" ") + project_dir().string()}) {
    EXPECT_EQ(call("quality_get_config", Json{{"projectPath", path}}).error(), "A pasta do projeto não existe.")
        << path;
  }
}

TEST_F(QualityConfigTest, SavesByteExactAndTwoSpellingsShareTheFile) {
  write_scripts({{"test", "t"}, {"pretest", "p"}, {"lint", "l"}});
  const Json saved = call("quality_set_config", {{"projectPath", project_dir().string()},
                                                 {"enabled", true},
                                                 {"checks", {{{"name", "test"}, {"command", "pretest: p\ntest: t"}}}}})
                         .value();
  EXPECT_EQ(saved["checks"].size(), 1u);
  EXPECT_EQ(saved["availableChecks"].size(), 2u);
  const auto file = config_path(data_dir(), stdfs::canonical(project_dir()));
  EXPECT_EQ(read_file(file),
            "{\n  \"enabled\": true,\n  \"checks\": [\n    {\n      \"name\": \"test\",\n      \"command\": \"pretest: "
            "p\\ntest: t\"\n    }\n  ]\n}");
  stdfs::create_directory_symlink(project_dir(), root() / "link");
  for (const auto& spelling : {project_dir().string() + "/", (root() / "link").string()}) {
    const Json read = invoke("quality_get_config", Json{{"projectPath", spelling}}).value();
    EXPECT_EQ(read["enabled"], true) << spelling;
    EXPECT_EQ(read["checks"], saved["checks"]) << spelling;
  }
  size_t files = 0;
  for (const auto& e : stdfs::directory_iterator(data_dir() / "quality")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);  // no temporary file left beside it
}

// A save killed before its rename leaves "<stem>.<uuid>.tmp"; the next save
// through the same stem removes those that are old, and only those.
TEST_F(QualityConfigTest, ASaveRemovesTheOldTemporariesOfKilledSavesOfItsStem) {
  const auto folder = quality_dir(data_dir());
  const std::string killed = "quality.0f8fad5b-d9cb-469f-a165-70867728950e.tmp";
  const std::vector<std::string> kept = {"quality.7c9e6679-7425-40de-944b-e07fc1f90ae7.tmp",  // young
                                         "metrics-baseline.0f8fad5b-d9cb-469f-a165-70867728950e.tmp", "quality.x.tmp"};
  write_file(folder / killed, "{");
  for (const auto& name : kept) write_file(folder / name, "{");
  tarvo::testing::backdate(folder / killed);
  for (size_t i = 1; i < kept.size(); ++i) tarvo::testing::backdate(folder / kept[i]);
  ASSERT_TRUE(save_through(folder, "quality", folder / "target.json", "{}"));
  EXPECT_FALSE(stdfs::exists(folder / killed));
  for (const auto& name : kept) EXPECT_TRUE(stdfs::exists(folder / name)) << name;
}

// Another window's save that is still writing (slowly: an fsync on a busy
// disk) holds the quality folder's lock: its temporary is its own, however
// old, and a save here waits for it rather than take it away, which failed
// that save's rename. Past the wait it says so.
TEST_F(QualityConfigTest, ASaveLeavesAnotherWindowsSaveInProgressAlone) {
  set_env("TARVO_TEST_LOCK_WAIT_MS", "50");
  const auto folder = quality_dir(data_dir());
  const std::string theirs = "quality.0f8fad5b-d9cb-469f-a165-70867728950e.tmp";
  write_file(folder / theirs, "{");
  tarvo::testing::backdate(folder / theirs);
  {
    const Fd other(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(other);
    ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
    const auto busy = save_through(folder, "quality", folder / "target.json", "{}");
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), kQualityFolderBusy);
    EXPECT_TRUE(stdfs::exists(folder / theirs));
    EXPECT_FALSE(stdfs::exists(folder / "target.json"));
  }
  ASSERT_TRUE(save_through(folder, "quality", folder / "target.json", "{}"));
  EXPECT_FALSE(stdfs::exists(folder / theirs));  // once let go, a leftover
}

TEST_F(QualityConfigTest, SaveRulesInTheirOrder) {
  write_scripts({{"test", "t"}, {"lint", "l"}});
  const Json test{{"name", "test"}, {"command", "test: t"}};
  const auto set = [&](bool enabled, const Json& checks) {
    return invoke("quality_set_config", {{"projectPath", project_dir().string()}, {"enabled", enabled}, {"checks", checks}});
  };
  const Json gone{{"name", "gone"}, {"command", "gone: g"}};
  EXPECT_EQ(set(true, Json::array({test, Json{{"name", "test"}, {"command", "test: T"}}})).error(),
            std::string(kChangedChecks));
  EXPECT_EQ(set(true, Json::array({gone})).error(), std::string(kChangedChecks));
  EXPECT_EQ(set(false, Json::array({gone, gone})).error(), std::string(kChangedChecks));
  EXPECT_EQ(set(false, Json::array({gone})).value()["checks"], Json::array({gone}));
  // Saved checks come back even when package.json no longer offers them.
  EXPECT_EQ(call("quality_get_config", project_request()).value()["checks"], Json::array({gone}));

  write_file(project_dir() / "package.json", "{ broken");
  Json eleven = Json::array();
  for (int i = 0; i < 11; ++i) eleven.push_back(Json{{"name", "c" + std::to_string(i)}, {"command", "x"}});
  EXPECT_EQ(set(false, eleven).error(), "Selecione no máximo 10 verificações.");
  EXPECT_TRUE(set(false, Json::array()).error().starts_with("package.json inválido: "));
  stdfs::remove(project_dir() / "package.json");
  eleven.erase(eleven.end() - 1);
  EXPECT_EQ(set(false, eleven).value()["checks"].size(), 10u);
  EXPECT_EQ(set(true, Json::array()).value(),
            (Json{{"enabled", true}, {"checks", Json::array()}, {"availableChecks", Json::array()}}));
}

TEST_F(QualityConfigTest, AnInvalidApprovalFileIsReported) {
  const auto file = config_path(data_dir(), stdfs::canonical(project_dir()));
  write_file(file, R"({"enabled": true})");
  EXPECT_EQ(call("quality_get_config", project_request()).error(),
            "Configuração de qualidade inválida: missing field `checks` at line 1 column 17");
  write_file(file, R"({"enabled": true, "checks": [], "other": 1})");
  EXPECT_EQ(call("quality_get_config", project_request()).value()["enabled"], true);
}

// Nothing but the application writes the approval file, always as a file:
// a link at its name is damaged, refused rather than followed to approvals
// that someone else keeps (here, ones that would run a check at once).
TEST_F(QualityConfigTest, AnApprovalFileThatIsALinkIsRefusedNotFollowed) {
  with_fake_npm();
  const auto log = root() / "npm.log";
  set_env("FAKE_NPM_LOG", log.string());
  write_scripts({{"test", "printf ok"}});
  const auto elsewhere = root() / "elsewhere.json";
  write_file(elsewhere, R"({"enabled": true, "checks": [{"name": "test", "command": "test: printf ok"}]})");
  const auto file = config_path(data_dir(), stdfs::canonical(project_dir()));
  stdfs::create_directories(file.parent_path());
  testing::make_link(file, elsewhere);
  const Result<Json> refused = fail("Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(call("quality_get_config", project_request()), refused);
  EXPECT_EQ(call("quality_run", project_request()), refused);
  EXPECT_FALSE(stdfs::exists(log));
}

// A save never overwrites a damaged approval file: its bytes (or the link)
// are moved to a "<name>.damaged-<ms>" sibling first, and the new approval
// then takes the name.
TEST_F(QualityConfigTest, ASaveSetsADamagedApprovalFileAside) {
  const auto file = config_path(data_dir(), stdfs::canonical(project_dir()));
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string kept;  // the bytes, or the link's target
  } cases[] = {
      {"a cut file", [&] { write_file(file, R"({"enabled": tr)"); }, R"({"enabled": tr)"},
      {"a wrong shape", [&] { write_file(file, "[1]"); }, "[1]"},
      {"a link", [&] { testing::make_link(file, root() / "elsewhere.json"); }, (root() / "elsewhere.json").string()},
  };
  const Json disabled{{"projectPath", project_dir().string()}, {"enabled", false}, {"checks", Json::array()}};
  for (const auto& c : cases) {
    c.make();
    ASSERT_TRUE(call("quality_set_config", disabled)) << c.name;
    EXPECT_EQ(call("quality_get_config", project_request()).value()["enabled"], false) << c.name;
    std::vector<std::string> aside;
    for (const auto& e : stdfs::directory_iterator(file.parent_path())) {
      if (!e.path().filename().native().starts_with(file.filename().native() + ".damaged-")) continue;
      aside.push_back(e.is_symlink() ? stdfs::read_symlink(e.path()).string() : read_file(e.path()));
      stdfs::remove(e.path());
    }
    EXPECT_EQ(aside, std::vector<std::string>{c.kept}) << c.name;
  }
}

// An approval file that cannot even be looked at (its folder a link that
// leads round in a loop) is an error of every command that reads it, with
// the system's wording, and a save makes nothing in its place.
TEST_F(QualityConfigTest, AnApprovalFolderThatCannotBeLookedIntoIsAnError) {
  testing::make_link(quality_dir(data_dir()), quality_dir(data_dir()));
  const auto error_of = [](const Result<Json>& answer) { return answer ? "(answered) " + answer->dump() : answer.error(); };
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  const Json disabled{{"projectPath", project_dir().string()}, {"enabled", false}, {"checks", Json::array()}};
  EXPECT_EQ(error_of(call("quality_get_config", project_request())), loop);
  EXPECT_EQ(error_of(call("quality_run", project_request())), loop);
  // The save's own step fails first: its folder cannot be made over the link.
  EXPECT_EQ(error_of(call("quality_set_config", disabled)), "File exists (os error 17)");
  EXPECT_EQ(stdfs::read_symlink(quality_dir(data_dir())), quality_dir(data_dir()));
}

// Whatever stands at package.json, every command that reads it answers at
// once: a FIFO is not waited on, a device is not read without end, a file
// past the bound is not read at all, and the project is not left busy.
TEST_F(QualityConfigTest, APackageJsonThatIsNoReadableDocumentIsRefusedAtOnce) {
  with_fake_npm();
  write_scripts({{"test", "true"}});
  const auto folder = stdfs::canonical(project_dir());
  ASSERT_TRUE(set_in(data_dir(), folder, true, available(folder).value()));
  const auto package = project_dir() / "package.json";
  const std::string unreadable = "Invalid argument (os error 22)";
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string error;
  } cases[] = {
      {"a FIFO", [&] { testing::make_fifo(package); }, unreadable},
      {"a link to /dev/zero", [&] { testing::make_link(package, "/dev/zero"); }, unreadable},
      {"a file past the bound",
       [&] {
         stdfs::remove(package);
         write_file(package, "");
         ASSERT_EQ(::truncate(package.c_str(), (16 << 20) + 1), 0);
       },
       "File too large (os error 27)"},
  };
  const Json disabled{{"projectPath", project_dir().string()}, {"enabled", false}, {"checks", Json::array()}};
  for (const auto& c : cases) {
    c.make();
    testing::without_waiting_on(package, [&] {
      EXPECT_EQ(call("quality_get_config", project_request()).error(), c.error) << c.name;
      EXPECT_EQ(call("quality_set_config", disabled).error(), c.error) << c.name;
      const Json run = call("quality_run", project_request()).value();
      EXPECT_EQ(run["checks"][0]["details"], "Não foi possível verificar o script: " + c.error) << c.name;
    });
  }
  write_scripts({{"test", "true"}});
  EXPECT_EQ(call("quality_run", project_request()).value()["status"], "passed");
}

}  // namespace
}  // namespace tarvo::quality
