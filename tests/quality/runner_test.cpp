/*
 * Runs approved package.json scripts through the quality_run command, mostly with a fake npm, and
 * checks the status and details reported for each one. approve() writes the scripts and saves the
 * approval, and run() then executes what was saved, so editing package.json between the two makes
 * an approval stale. Several tests hold the project's run guard from this process, from a forked
 * one or from a metrics run, to show that a second run is turned away until the first ends.
 */
#include "quality/runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "quality/config.h"
#include "quality_env.h"
#include "registry/answer.h"
#include "support/env.h"
#include "support/process.h"

namespace tarvo::quality {
namespace {

namespace stdfs = std::filesystem;

class QualityRunTest : public QualityTest {
 protected:
  void SetUp() override {
    QualityTest::SetUp();
    with_fake_npm();
  }
  // Writes the scripts and approves every offered one, in name order.
  void approve(const Json& scripts) {
    // The scripts must be on disk before available() reads them. The approval is stored for the
    // canonical folder, and a failed assertion here leaves only this helper, not the calling test.
    write_scripts(scripts);
    const auto folder = stdfs::canonical(project_dir());
    const auto offered = available(folder).value();
    ASSERT_TRUE(set_in(data_dir(), folder, true, offered));
  }
  Json run() { return call("quality_run", project_request()).value(); }
  // The scripts write the number with echo, whose line break stoi ignores; an empty file would
  // make it throw.
  pid_t pid_in(const std::string& name) { return std::stoi(read_file(project_dir() / name)); }
};

TEST_F(QualityRunTest, ExitCodesAndSignalsGiveTheirStatus) {
  // $$ is the shell itself, so the third script dies by a signal and has no exit code. That counts
  // as not_run, while a nonzero code is failed.
  approve({{"a-pass", "printf ok"}, {"b-fail", "echo bad >&2; exit 3"}, {"c-signal", "kill -9 $$"}});
  const Json report = run();
  // One failed check decides the report, even with a not_run beside it.
  EXPECT_EQ(report["status"], "failed");
  const Json expected = Json::array({Json{{"name", "a-pass"}, {"status", "passed"}, {"details", "Código de saída: Some(0).\nok"}},
                                     Json{{"name", "b-fail"}, {"status", "failed"}, {"details", "Código de saída: Some(3).\nbad\n"}},
                                     Json{{"name", "c-signal"}, {"status", "not_run"}, {"details", "Código de saída: None.\n"}}});
  EXPECT_EQ(report["checks"], expected);
}

TEST_F(QualityRunTest, OutputIsOneBoundedBufferInArrivalOrder) {
  // 100000 bytes are cut to 32768. The second script prints exactly 32768 and is marked as limited
  // too: a full buffer counts as cut, whether or not more was coming.
  approve({{"big", "head -c 100000 /dev/zero | tr '\\0' x"},
           {"exact", "head -c 32768 /dev/zero | tr '\\0' y"},
           {"mixed", "printf 'err ' >&2; printf 'out \\377'"}});
  const Json checks = run()["checks"];
  const std::string prefix = "Código de saída: Some(0).\n";
  EXPECT_EQ(checks[0]["details"], prefix + std::string(32768, 'x') + "\n[saída limitada]");
  EXPECT_EQ(checks[1]["details"], prefix + std::string(32768, 'y') + "\n[saída limitada]");
  // Both pipes in one buffer, each piece whole; which one the reader takes
  // first is the scheduler's choice, not the order the script wrote them.
  const std::string mixed = checks[2]["details"];
  // The stray byte 0xFF becomes the three-byte replacement character. The literal is split before
  // "err" because e is a hex digit and would otherwise join the \xBD escape.
  EXPECT_TRUE(mixed == prefix + "err out \xEF\xBF\xBD" || mixed == prefix + "out \xEF\xBF\xBD" "err ") << mixed;
}

TEST_F(QualityRunTest, ALongCheckIsStoppedWithItsGroupAndTheNextRuns) {
  short_seconds(400);  // 60 s become 24 s: time enough for a loaded machine to start the quick ones
  // The first script outlasts the limit with a child in the background. The second exits at once
  // but leaves a child running, and must pass without waiting for it.
  approve({{"a-sleep", "sleep 1000 & echo $! > bg.pid; sleep 1000"},
           {"b-leave", "sleep 1000 & echo $! > left.pid; exit 0"},
           {"c-next", "printf next"}});
  const Json checks = run()["checks"];
  EXPECT_EQ(checks[0]["status"], "not_run");
  // A check that was stopped has no exit code line, only the notice.
  EXPECT_EQ(checks[0]["details"], "Tempo limite atingido; resultado incerto.\n");
  EXPECT_EQ(checks[1]["status"], "passed");
  EXPECT_EQ(checks[2]["details"], "Código de saída: Some(0).\nnext");
  // A killed process takes a moment to disappear, so its end is waited for rather than checked
  // once.
  EXPECT_TRUE(tarvo::testing::gone_soon(pid_in("bg.pid")));
  EXPECT_TRUE(tarvo::testing::gone_soon(pid_in("left.pid")));
}

TEST_F(QualityRunTest, ChangedScriptsAreUnsupportedAndTheOthersRun) {
  approve({{"lint", "printf l"}, {"test", "printf t"}});
  // Only lint's text differs from what was approved, so it alone is held back; unsupported beside
  // passed makes the report not_run.
  write_scripts({{"lint", "printf L"}, {"test", "printf t"}});
  const Json report = run();
  EXPECT_EQ(report["status"], "not_run");
  EXPECT_EQ(report["checks"][0],
            (Json{{"name", "lint"}, {"status", "unsupported"}, {"details", "Script ausente ou alterado; revise e aprove novamente."}}));
  EXPECT_EQ(report["checks"][1]["status"], "passed");
  // The list of checks comes from the saved approval, so an unreadable package.json is still
  // reported per check and does not fail the call.
  write_file(project_dir() / "package.json", "{");
  EXPECT_TRUE(run()["checks"][0]["details"].get<std::string>().starts_with(
      "Não foi possível verificar o script: package.json inválido: "));
}

TEST_F(QualityRunTest, NpmThatCannotStartIsUnsupported) {
  approve({{"test", "true"}});
  set_path((root() / "nothing").string());
  EXPECT_EQ(run()["checks"][0]["details"], "Não foi possível iniciar npm: No such file or directory (os error 2)");
}

TEST_F(QualityRunTest, DisabledEmptyAndBusyRuns) {
  // Without an approval the report is disabled. An approval of no scripts is enabled but has
  // nothing to run, which is not_run and not passed.
  EXPECT_EQ(run(), (Json{{"status", "disabled"}, {"checks", Json::array()}}));
  approve(Json::object());
  EXPECT_EQ(run(), (Json{{"status", "not_run"}, {"checks", Json::array()}}));
  approve({{"test", "true"}});
  {
    auto guard = RunGuard::enter(data_dir(), stdfs::canonical(project_dir())).value();
    // enter() can succeed and still hold no guard when the project is busy, so the inner value is
    // checked too.
    ASSERT_TRUE(guard);
    // Being busy is an ordinary answer: one entry named qualidade stands in for the checks, and no
    // script runs.
    EXPECT_EQ(run(), (Json{{"status", "not_run"},
                           {"checks", Json::array({Json{{"name", "qualidade"},
                                                        {"status", "not_run"},
                                                        {"details", "Já existe uma execução neste projeto."}}})}}));
  }
  EXPECT_EQ(run()["status"], "passed");
}

// A run of another window (its own process) keeps this one out until it
// ends, killed included.
TEST_F(QualityRunTest, ARunOfAnotherProcessMakesTheProjectBusyUntilItDies) {
  approve({{"test", "true"}});
  const auto folder = stdfs::canonical(project_dir());
  // The child reports through this pipe once it has tried to enter, so the parent never runs too
  // early.
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t other = ::fork();
  // The child stays in pause with the guard held until it is killed, and must not return into the
  // test framework it was forked from.
  if (other == 0) {
    const auto guard = RunGuard::enter(data_dir(), folder);
    const char entered = guard && *guard ? 'y' : 'n';
    (void)!::write(ready[1], &entered, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char entered = 0;
  // The parent has closed its own write end, so a child that died early gives end of file here and
  // not an endless wait.
  ASSERT_EQ(::read(ready[0], &entered, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(entered, 'y');
  EXPECT_EQ(run()["checks"][0]["details"], "Já existe uma execução neste projeto.");
  ::kill(other, SIGKILL);
  // SIGKILL runs no destructors, so the project is freed by the process ending; waiting for that
  // end keeps the next run from coming too soon.
  ASSERT_EQ(::waitpid(other, nullptr, 0), other);
  EXPECT_EQ(run()["status"], "passed");
}

TEST_F(QualityRunTest, AMetricsRunOfTheProjectMakesItBusyUntilItEnds) {
  approve({{"test", "true"}});
  set_env("FAKE_CRAPPER_SLEEP", "2");
  const auto folder = stdfs::canonical(project_dir());
  std::thread metrics([&] {
    (void)call("quality_metrics_run", {{"projectPath", project_dir().string()}, {"pythonPath", fake_python()}, {"approved", true}});
  });
  // The run must not be tried before the metrics thread has entered the project, or it could get
  // in first and pass.
  ASSERT_TRUE(tarvo::testing::eventually([&] { return RUNNING().lock()->contains(folder); }));
  EXPECT_EQ(run()["checks"][0]["name"], "qualidade");
  metrics.join();
  EXPECT_EQ(run()["status"], "passed");
}

// An approved check runs as `npm run` in the user's terminal would: a
// relative entry of the user's search path is looked up from the project.
TEST_F(QualityRunTest, ARelativeSearchPathEntryIsLookedUpFromTheProject) {
  approve({{"test", "helper"}});
  write_script(project_dir() / "bin" / "helper", "#!/bin/sh\nprintf ok\n");
  const auto ours = root() / "ours";
  stdfs::create_directories(ours);
  set_path(fixtures().string() + ":bin:/usr/bin:/bin");
  const Json report = [&] {
    // This working folder has no bin/helper, so resolving "bin" against the caller's folder would
    // not find the script.
    const tarvo::testing::WorkingFolder in_ours(ours);
    return run();
  }();
  EXPECT_EQ(report["checks"][0]["details"], "Código de saída: Some(0).\nok");
}

// The real npm reads the project's .npmrc, whose script-shell would run a
// program of the project in place of the shell for a line approved as is.
TEST_F(QualityRunTest, TheProjectsNpmrcNeverPicksTheShellOfAnApprovedScript) {
  const std::string path = env::value("PATH").value_or("");
  // Relies on the fake npm's folder being the first entry, where with_fake_npm put it.
  set_path(path.substr(path.find(':') + 1));  // without the fake npm
  if (!process::find_on_path("npm")) GTEST_SKIP() << "npm is not installed";
  set_env("npm_config_update_notifier", "false");
  approve({{"test", "printf ok"}});
  const auto ran = root() / "project-shell-ran";
  // This shell leaves a mark and exits with 1, so using it would show both in the check's status
  // and in the file.
  write_script(project_dir() / "shell", "#!/bin/sh\n: > '" + ran.string() + "'\nexit 1\n");
  write_file(project_dir() / ".npmrc", "script-shell=" + (project_dir() / "shell").string() + "\n");
  const Json report = run();
  EXPECT_EQ(report["checks"][0]["status"], "passed") << report.dump();
  EXPECT_FALSE(stdfs::exists(ran));
}

TEST_F(QualityRunTest, OnlyTheFirstTenSavedChecksRun) {
  Json scripts = Json::object();
  // Twelve names of two digits, c10 to c21, keep number order and name order the same.
  for (int i = 10; i < 22; ++i) scripts["c" + std::to_string(i)] = "true";
  write_scripts(scripts);
  const auto folder = stdfs::canonical(project_dir());
  Json checks = list_of(kQualityCheck).encode(available(folder).value());
  // The settings file is written directly, so that it holds all twelve checks when the run reads
  // it.
  write_file(config_path(data_dir(), folder), Json{{"enabled", true}, {"checks", checks}}.dump());
  const Json report = run();
  EXPECT_EQ(report["checks"].size(), 10u);
  EXPECT_EQ(report["status"], "passed");
}

// A failed check outweighs everything; otherwise anything but passed gives not_run, and so does an
// empty list, since nothing was proved.
TEST(QualityStatus, OverallFromTheResults) {
  const auto of = [](std::vector<std::string> statuses) {
    std::vector<CheckResult> checks;
    for (auto& s : statuses) checks.push_back({"n", s, ""});
    return overall_status(checks);
  };
  EXPECT_EQ(of({}), "not_run");
  EXPECT_EQ(of({"passed", "passed"}), "passed");
  EXPECT_EQ(of({"passed", "unsupported"}), "not_run");
  EXPECT_EQ(of({"passed", "failed", "unsupported"}), "failed");
  EXPECT_EQ(of({"not_run"}), "not_run");
}

}  // namespace
}  // namespace tarvo::quality
