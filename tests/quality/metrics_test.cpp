/*
 * Drives the quality_metrics_run command through the registry against fake tools whose reports,
 * exit codes and signals come from FAKE_ environment variables. Each test sets its variables,
 * calls metrics(), then checks both the answer and the baseline file left in the data folder.
 * Metrics come back in a fixed order, with crap at index 0, duplicate pairs at 1 and mutation at
 * 2. The file links a test's runs: a first value is stored under a hash of the interpreter path,
 * and later runs report their difference from it.
 */
#include "quality/metrics.h"

#include <unistd.h>

#include "quality/baseline.h"
#include "quality/project.h"
#include "quality/runner.h"
#include "quality_env.h"
#include "testlib/file_size_limit.h"

namespace tarvo::quality {
namespace {

namespace stdfs = std::filesystem;

class MetricsTest : public QualityTest {
 protected:
  // With these defaults all three metrics pass: the crap entries 12.5 and 30 give 30, and four
  // candidates give 4. A test then overrides just the variable it is about.
  void SetUp() override {
    QualityTest::SetUp();
    set_env("FAKE_CRAPPER_EDN", "{:entries [{:crap 12.5} {:crap 30}]}");
    // Without this proof the crap metric is not_run even when its report is readable;
    // EachRunIsJudgedOnItsOwn clears it to show that.
    set_env("FAKE_CRAPPER_PROOF", "verified");
    set_env("FAKE_DRYER_EDN", "{:candidates [1 2 3 4]}");
    // The score is the killed share in percent: 6 / (6 + 2) gives 75.
    set_env("FAKE_MUTATOR_EDN", "{:forms [{:killed 6 :survived 2}]}");
  }
  // Returns the whole Result, because a refused run is an error while a tool that fails is a
  // metric inside a successful answer.
  Result<Json> metrics(const std::string& python = fake_python(), bool approved = true) {
    return call("quality_metrics_run",
                {{"projectPath", project_dir().string()}, {"pythonPath", python}, {"approved", approved}});
  }
  // The file name depends on the canonical project folder, so the path must be resolved here too;
  // the folder has to exist, or canonical throws.
  stdfs::path baseline() const { return baseline_path(data_dir(), stdfs::canonical(project_dir())); }
  // Details without a line break come back whole, since find then gives npos. The lines cut off
  // hold the skipped links and the baseline note.
  static std::string first_line(const Json& metric) {
    const std::string details = metric["details"];
    return details.substr(0, details.find('\n'));
  }
};

TEST_F(MetricsTest, ConfirmationComesFirst) {
  // Project and interpreter are invalid as well, so getting the confirmation message proves that
  // approval is checked before either.
  EXPECT_EQ(call("quality_metrics_run", {{"projectPath", "nowhere"}, {"pythonPath", ""}, {"approved", false}}).error(),
            "Confirme explicitamente a execução das ferramentas.");
  EXPECT_EQ(metrics(fake_python()).value()["details"], std::string(kMetricsNote));
}

TEST_F(MetricsTest, ABadInterpreterGivesThreeNotRunAndWritesNothing) {
  // A relative interpreter path does not fail the call: it succeeds with three not_run metrics,
  // and with nothing measured no baseline file is created.
  const Json result = metrics("venv/bin/python").value();
  ASSERT_EQ(result["metrics"].size(), 3u);
  for (const auto& m : result["metrics"]) {
    EXPECT_EQ(m["status"], "not_run");
    EXPECT_EQ(m["details"], "Informe o caminho absoluto do Python de uma venv existente.");
  }
  EXPECT_EQ(result["metrics"][2]["kind"], "mutation");
  EXPECT_FALSE(stdfs::exists(baseline()));
}

TEST_F(MetricsTest, FirstRunStoresThenLaterRunsCompare) {
  const Json first = metrics().value()["metrics"];
  const double values[] = {30, 4, 75};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(first[i]["status"], "passed") << first[i];
    EXPECT_EQ(first[i]["value"], values[i]);
    EXPECT_EQ(first[i]["baseline"], values[i]);
    // Null marks a first measurement; an unchanged later value gives 0.0 instead, as the second
    // run below shows for crap.
    EXPECT_TRUE(first[i]["delta"].is_null());
    EXPECT_TRUE(first[i]["details"].get<std::string>().ends_with(
        "\nPrimeira medição: baseline deste projeto e interpretador."));
  }
  EXPECT_EQ(first[1]["details"], "4 candidate duplicate pairs.\nLinks simbólicos omitidos: 0.\n\n"
                                 "Primeira medição: baseline deste projeto e interpretador.");
  const std::string stored = read_file(baseline());
  EXPECT_EQ(parse_baselines(stored).value().size(), 1u);
  EXPECT_EQ(stored.back(), ']');

  // Six candidates against the stored 4 give a delta of 2. A worse value still passes: the
  // comparison informs and does not judge.
  set_env("FAKE_DRYER_EDN", "{:candidates [1 2 3 4 5 6]}");
  const Json second = metrics().value()["metrics"];
  EXPECT_EQ(second[1]["status"], "passed");
  EXPECT_EQ(second[1]["baseline"], 4.0);
  EXPECT_EQ(second[1]["delta"], 2.0);
  EXPECT_EQ(second[0]["delta"], 0.0);
  // Comparing leaves the stored bytes as they were, so later deltas are still taken from the first
  // measurement and not from the latest one.
  EXPECT_EQ(read_file(baseline()), stored);

  // Another spelling of the same interpreter is another interpreter.
  const std::string doubled = (fixtures() / "venv" / "bin").string() + "//python";
  // The key is a hash of the path's text, so the doubled slash finds no entry and begins a second
  // one, though both spellings reach the same file.
  EXPECT_TRUE(metrics(doubled).value()["metrics"][1]["delta"].is_null());
  EXPECT_EQ(parse_baselines(read_file(baseline())).value().size(), 2u);
}

// Another window measures the same project with another interpreter while
// this run's tools work, and stores its first measurement: this run's save
// keeps it beside its own rather than write back the list it read first.
TEST_F(MetricsTest, ABaselineAnotherWindowStoredDuringARunIsKept) {
  const std::string other = (fixtures() / "venv" / "bin").string() + "//python";
  // A real run produces the other window's file, so its content has the exact form the application
  // writes. It is then set aside, and the run under test starts with no baseline.
  ASSERT_TRUE(metrics(other));
  const stdfs::path theirs = root() / "theirs.json";
  stdfs::copy_file(baseline(), theirs);
  stdfs::remove(baseline());
  // Run by the fake crapper in its copy: the other window's save lands then.
  set_env("FAKE_CRAPPER_SHELL", "cp '" + theirs.string() + "' '" + baseline().string() + "'");
  ASSERT_TRUE(metrics());
  const auto list = parse_baselines(read_file(baseline())).value();
  ASSERT_EQ(list.size(), 2u);
  // Their entry stands first and ours after it: the save must have read the file again after the
  // tools ran and appended to what it found.
  EXPECT_EQ(list[0].python_hash, private_key(kPythonLabel, other));
  EXPECT_EQ(list[1].python_hash, private_key(kPythonLabel, fake_python()));
}

TEST_F(MetricsTest, AnEntryWithOnlyCrapGetsTheOtherKindsAdded) {
  const std::string hash = private_key(kPythonLabel, fake_python());
  // The entry holds crap alone, at 40, so one run has to both compare (30 - 40 = -10) and add the
  // two kinds that are missing.
  write_file(baseline(),
             "[{\"python_hash\": \"" + hash + "\", \"reports\": [{\"kind\": \"crap\", \"value\": 40, \"details\": \"d\"}]}]");
  const Json result = metrics().value()["metrics"];
  EXPECT_EQ(result[0]["baseline"], 40.0);
  EXPECT_EQ(result[0]["delta"], -10.0);
  const auto list = parse_baselines(read_file(baseline())).value();
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0].reports.size(), 3u);
  // Still 40, not the 30 just measured: adding the other kinds must not refresh a value already
  // stored.
  EXPECT_EQ(list[0].reports[0].value, 40.0);
  EXPECT_EQ(list[0].reports[2].kind, "mutation");
  EXPECT_EQ(list[0].reports[2].value, 75.0);
}

// A score that was not a number reached the file as null once; such a
// report is no first measurement, and the next value takes its place.
TEST_F(MetricsTest, AReportStoredWithoutAValueGivesWayToTheNextValue) {
  const std::string hash = private_key(kPythonLabel, fake_python());
  // Two forms of a missing value are covered: crap has no value field at all, mutation has an
  // explicit null.
  write_file(baseline(), "[{\"python_hash\": \"" + hash +
                             "\", \"reports\": [{\"kind\": \"crap\", \"details\": \"d\"}, "
                             "{\"kind\": \"mutation\", \"value\": null, \"details\": \"d\"}]}]");
  const Json first = metrics().value()["metrics"];
  for (size_t i : {0, 2}) {
    EXPECT_EQ(first[i]["baseline"], first[i]["value"]) << first[i];
    EXPECT_TRUE(first[i]["delta"].is_null());
    EXPECT_TRUE(first[i]["details"].get<std::string>().ends_with(
        "\nPrimeira medição: baseline deste projeto e interpretador."));
  }
  const auto list = parse_baselines(read_file(baseline())).value();
  ASSERT_EQ(list[0].reports.size(), 3u);
  // Both reports are filled in where they stood and the missing kind is appended third, so
  // mutation is at 1 in the file but at 2 in the answer.
  EXPECT_EQ(list[0].reports[0].kind, "crap");
  EXPECT_EQ(list[0].reports[0].value, 30.0);
  EXPECT_EQ(list[0].reports[1].kind, "mutation");
  EXPECT_EQ(list[0].reports[1].value, 75.0);

  // 7 of 8 killed is 87.5, which is 12.5 above the 75 that replaced the null.
  set_env("FAKE_MUTATOR_EDN", "{:forms [{:killed 7 :survived 1}]}");
  const Json second = metrics().value()["metrics"];
  EXPECT_EQ(second[2]["baseline"], 75.0);
  EXPECT_EQ(second[2]["delta"], 12.5);
}

TEST_F(MetricsTest, BaselinesThatCannotBeReadEndTheRunBeforeAnyTool) {
  // The log's absence at the end is the sign that no fake tool was started by any of the three
  // runs.
  set_env("FAKE_QUALITY_LOG", (root() / "log").string());
  write_file(baseline(), "[");
  EXPECT_EQ(metrics().error(), "Baseline inválida; arquivo preservado: EOF while parsing a list at line 1 column 1");
  // Valid JSON of the wrong shape is refused like broken JSON; column 21 is the brace that closes
  // the entry without its reports.
  write_file(baseline(), R"([{"python_hash": "x"}])");
  EXPECT_EQ(metrics().error(), "Baseline inválida; arquivo preservado: missing field `reports` at line 1 column 21");
  // truncate lengthens the file to one byte over the limit without writing 16 MiB. The size check
  // afterwards shows that the refusal left it alone.
  ASSERT_EQ(::truncate(baseline().c_str(), 16 * 1024 * 1024 + 1), 0);
  EXPECT_EQ(metrics().error(), "Baseline excede 16 MiB; arquivo preservado.");
  EXPECT_EQ(stdfs::file_size(baseline()), 16u * 1024 * 1024 + 1);
  EXPECT_FALSE(stdfs::exists(root() / "log"));
}

// The baseline is the application's own file: a link at its name is
// damaged, refused before any tool runs, never followed.
TEST_F(MetricsTest, ABaselineThatIsALinkIsRefusedNotFollowed) {
  set_env("FAKE_QUALITY_LOG", (root() / "log").string());
  const auto elsewhere = root() / "elsewhere.json";
  // The target is a valid empty list, so a run that followed the link would succeed and the test
  // would notice.
  write_file(elsewhere, "[]");
  stdfs::create_directories(baseline().parent_path());
  stdfs::create_symlink(elsewhere, baseline());
  EXPECT_EQ(metrics(), Result<Json>(fail("Não foi possível ler a baseline: Too many levels of symbolic links (os error 40)")));
  EXPECT_TRUE(stdfs::is_symlink(baseline()));
  EXPECT_FALSE(stdfs::exists(root() / "log"));
}

TEST_F(MetricsTest, AHundredInterpretersAreTheLimit) {
  std::vector<MetricsBaseline> list;
  // None of these hashes is the fake interpreter's, so its run needs a new entry, the 101st. Empty
  // report lists are enough to fill the places.
  for (int i = 0; i < 100; ++i) list.push_back({private_key(kPythonLabel, std::to_string(i)), {}});
  write_file(baseline(), baselines_text(list));
  const std::string before = read_file(baseline());
  const Json result = metrics().value()["metrics"];
  EXPECT_EQ(result[1]["value"], 4.0);
  // At the limit the measurement is still answered; the null baseline says that nothing was stored
  // to compare with.
  EXPECT_TRUE(result[1]["baseline"].is_null());
  EXPECT_TRUE(result[1]["details"].get<std::string>().ends_with("\nLimite de baselines atingido; medição não salva."));
  EXPECT_EQ(read_file(baseline()), before);
}

TEST_F(MetricsTest, EachRunIsJudgedOnItsOwn) {
  set_env("FAKE_CRAPPER_EXIT", "3");
  set_env("FAKE_DRYER_SIGNAL", "KILL");
  // The same exit code 3 that fails the crapper is accepted from the mutator, whose report is then
  // read as usual.
  set_env("FAKE_MUTATOR_EXIT", "3");
  Json result = metrics().value()["metrics"];
  EXPECT_EQ(result[0]["status"], "failed");
  EXPECT_EQ(first_line(result[0]), "crapper terminou com código Some(3).");
  EXPECT_EQ(result[1]["status"], "failed");
  // A process ended by a signal has no exit code, hence None.
  EXPECT_EQ(first_line(result[1]), "dryer terminou com código None.");
  EXPECT_EQ(result[2]["status"], "passed");

  // Variables last for the whole test, so the failures of the first round must be undone before
  // the second sets up its own.
  set_env("FAKE_CRAPPER_EXIT", "0");
  set_env("FAKE_CRAPPER_PROOF", "");
  set_env("FAKE_DRYER_SIGNAL", "");
  set_env("FAKE_DRYER_EXIT", "1");
  // A missing Python module means the tool is not installed, which is unsupported and not failed,
  // although the exit code is 1.
  set_env("FAKE_DRYER_PRINT", "ModuleNotFoundError: No module named 'dryer'");
  // No mutants means 0 of 0, which has no percentage: the metric is not_run, not a score of zero.
  set_env("FAKE_MUTATOR_EDN", "{:forms []}");
  result = metrics().value()["metrics"];
  EXPECT_EQ(result[0]["status"], "not_run");
  EXPECT_EQ(first_line(result[0]),
            "Cobertura não comprovada para todas as funções; CRAP não calculado. Forneça relatórios de cobertura existentes.");
  EXPECT_EQ(result[1]["status"], "unsupported");
  EXPECT_EQ(result[2]["status"], "not_run");
  EXPECT_EQ(first_line(result[2]), "0 killed, 0 survived; uncovered mutants excluded.");

  set_env("FAKE_MUTATOR_EDN", "{:forms");
  EXPECT_EQ(first_line(metrics().value()["metrics"][2]), "Relatório inválido ou ausente: unexpected end of EDN");
}

TEST_F(MetricsTest, ABusyProjectAndAFailedSave) {
  {
    // The guard lives until the end of this block. While it is held the whole call is an error,
    // where quality_run would answer with a not_run report.
    auto guard = RunGuard::enter(data_dir(), stdfs::canonical(project_dir())).value();
    EXPECT_EQ(metrics().error(), "Já existe uma execução de qualidade neste projeto.");
  }
  Json result;
  {
    const tarvo::testing::FileSizeLimit full(64);  // the reports fit, the baseline file does not
    result = metrics().value()["metrics"];
  }
  // A failed save does not cost the user the measurement: the value stays, the baseline is null
  // and the reason is added to the details.
  EXPECT_EQ(result[1]["value"], 4.0);
  EXPECT_TRUE(result[1]["baseline"].is_null());
  EXPECT_TRUE(result[1]["details"].get<std::string>().ends_with(
      "\nPrimeira medição: baseline deste projeto e interpretador.\nNão foi possível salvar a baseline: File too large "
      "(os error 27)"));
  EXPECT_FALSE(stdfs::exists(baseline()));
  // No temporary file left: only the run's lock file.
  std::vector<stdfs::path> left;
  for (const auto& e : stdfs::directory_iterator(data_dir() / "quality")) left.push_back(e.path());
  EXPECT_EQ(left, std::vector<stdfs::path>{run_lock_path(data_dir(), stdfs::canonical(project_dir()))});
}

}  // namespace
}  // namespace tarvo::quality
