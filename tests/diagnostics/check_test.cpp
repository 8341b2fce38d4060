/*
 * Sets up small projects in a temporary folder and runs checker detection and whole checks on
 * them, with fake tools in place of the real compilers. A test first writes the files that make
 * detect_checkers find something (tsconfig.json, Cargo.toml) and the output the fakes are to give,
 * then reads the result as encoded JSON through check() or as the raw outcome of run_checker.
 * Environment variables switch the fake cargo to its flooding, hanging or child-leaving behaviour,
 * so they have to be set before the check starts.
 */
#include "diagnostics/check.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "testlib/growth.h"
#include "testlib/test_env.h"

namespace tarvo::diagnostics {
namespace {

namespace stdfs = std::filesystem;

stdfs::path diagnostics_fixtures() { return tarvo::testing::fixtures_dir() / "diagnostics"; }

class CheckTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, because root() and the PATH change below build on it.
    TempEnvTest::SetUp();
    project_ = root() / "app";
    stdfs::create_directories(project_);
    // Put in front of PATH, not in place of it: the fake tools win, while node is still found
    // where the machine has it.
    prepend_path(diagnostics_fixtures() / "bin");
  }

  // Writes a plain tsconfig.json over one that is already there, so a test that wants other
  // contents writes them afterwards. Call it once per test: copy_file without options fails when
  // its target exists.
  void install_tsc() {
    write_file(project_ / "tsconfig.json", "{}");
    stdfs::create_directories(project_ / "node_modules/typescript/bin");
    stdfs::copy_file(diagnostics_fixtures() / "tsc.js", project_ / "node_modules/typescript/bin/tsc");
  }

  // Leaving out the files means no filter, which differs from an empty list. A failed check is
  // recorded as a test failure and gives a null Json, so the caller still runs on after it.
  Json check(std::optional<std::vector<std::string>> files = std::nullopt, CheckerLimits limits = {}) {
    auto report = check_in(project_.string(), files, limits);
    EXPECT_TRUE(report.has_value()) << (report ? "" : report.error());
    return report ? kDiagnosticsReport.encode(*report) : Json();
  }

  // Keeps the order of detection, so comparing the list also checks which checker comes first.
  std::vector<std::string> checker_ids() {
    std::vector<std::string> ids;
    for (const auto& c : detect_checkers(project_)) ids.push_back(c.id);
    return ids;
  }

  stdfs::path project_;
};

using V = std::vector<std::string>;

TEST_F(CheckTest, DetectsTypeScriptConfigurations) {
  write_file(project_ / "tsconfig.json", "{}");
  EXPECT_TRUE(checker_ids().empty());  // no compiler in node_modules
  install_tsc();
  EXPECT_EQ(checker_ids(), V{"tsc:tsconfig.json"});

  // With an empty "files" list the references are checked in place of the file itself. A reference
  // to a folder gets "/tsconfig.json" added, one that names a .json file stays as it is, and the
  // entry without a path is skipped: three references, two checkers.
  write_file(project_ / "tsconfig.json",
             R"({"files": [], "references": [{"path": "./packages/web"}, {"path": "tsconfig.node.json"}, {"x": 1}]})");
  EXPECT_EQ(checker_ids(), (V{"tsc:./packages/web/tsconfig.json", "tsc:tsconfig.node.json"}));
  const auto checkers = detect_checkers(project_);
  EXPECT_EQ(checkers[0].program, "node");
  // The compiler is named by its full path, but the configuration after -p stays relative, so the
  // command is right only when run in the project folder, as checked below.
  EXPECT_EQ(checkers[0].args, (V{(project_ / "node_modules/typescript/bin/tsc").string(), "--noEmit", "--pretty",
                                 "false", "-p", "./packages/web/tsconfig.json"}));
  EXPECT_EQ(checkers[0].folder, project_);

  // The leading comment keeps the references from being used, so the file itself is checked and
  // detection does not come back empty.
  write_file(project_ / "tsconfig.json", "// comment\n{\"files\": [], \"references\": [{\"path\": \"a\"}]}");
  EXPECT_EQ(checker_ids(), V{"tsc:tsconfig.json"});
  // References alone are not enough: without an empty "files" list the configuration is checked
  // directly.
  write_file(project_ / "tsconfig.json", R"({"references": [{"path": "a"}]})");
  EXPECT_EQ(checker_ids(), V{"tsc:tsconfig.json"});
  // An empty "files" list with no usable reference leaves nothing to check, and there is no
  // falling back to the file itself.
  write_file(project_ / "tsconfig.json", R"({"files": [], "references": [{"x": 1}]})");
  EXPECT_TRUE(checker_ids().empty());
}

TEST_F(CheckTest, DetectsCargoPackages) {
  write_file(project_ / "src-deskrun/Cargo.toml", "");
  // The id carries the package's folder relative to the project, which is "." for the project's
  // own Cargo.toml. A package in src-deskrun is found with or without one at the top.
  EXPECT_EQ(checker_ids(), V{"cargo:src-deskrun"});
  write_file(project_ / "Cargo.toml", "");
  EXPECT_EQ(checker_ids(), (V{"cargo:.", "cargo:src-deskrun"}));
  const auto checkers = detect_checkers(project_);
  EXPECT_EQ(checkers[1].args, (V{"check", "--message-format", "short", "--quiet"}));
  // Cargo runs in the package's folder, so the paths it prints start there and must get the folder
  // put in front again in the report.
  EXPECT_EQ(checkers[1].folder, project_ / "src-deskrun");
}

TEST_F(CheckTest, ReportsEveryCheckersProblems) {
  install_tsc();
  write_file(project_ / "tsc-output.txt",
             "src/app.ts(12,5): error TS2345: Argument of type 'string' is not assignable.\n"
             "  Type 'string' is not assignable to type 'number'.\n"
             "src/util.ts(1,1): warning TS6133: 'x' is declared but its value is never read.\n");
  write_file(project_ / "Cargo.toml", "");
  write_file(project_ / "cargo-output.txt", "src/main.rs:3:5: warning: unused variable: `y`\n");
  write_file(project_ / "src-deskrun/Cargo.toml", "");
  // Two lines but one problem: the closing "could not compile" line names no file and is not
  // counted.
  write_file(project_ / "src-deskrun/cargo-output.txt",
             "src/lib.rs:7:1: error[E0433]: failed to resolve: use of undeclared crate\n"
             "error: could not compile `deskrun` due to 1 previous error\n");

  // Checkers and diagnostics come in the same order. The compiler's two problems take places 0 and
  // 1, the top package's warning 2 and the src-deskrun error 3, which makes 2 + 1 + 1 = 4.
  const Json report = check();
  EXPECT_EQ(report["checkers"].dump(),
            R"([{"id":"tsc:tsconfig.json","exitCode":2,"timedOut":false,"problems":2},)"
            R"({"id":"cargo:.","exitCode":101,"timedOut":false,"problems":1},)"
            R"({"id":"cargo:src-deskrun","exitCode":101,"timedOut":false,"problems":1}])");
  ASSERT_EQ(report["diagnostics"].size(), 4u);
  EXPECT_EQ(report["diagnostics"][0].dump(),
            R"({"file":"src/app.ts","line":12,"column":5,"severity":"error","code":"TS2345","message":)"
            R"("Argument of type 'string' is not assignable.\nType 'string' is not assignable to type 'number'.",)"
            R"("source":"tsc"})");
  EXPECT_EQ(report["diagnostics"][2]["file"], "src/main.rs");
  EXPECT_EQ(report["diagnostics"][3].dump(),
            R"({"file":"src-deskrun/src/lib.rs","line":7,"column":1,"severity":"error","code":"E0433",)"
            R"("message":"failed to resolve: use of undeclared crate","source":"cargo"})");
  EXPECT_EQ(report["truncated"], false);
  EXPECT_TRUE(report["durationMs"].is_number_unsigned());

  // Only one file's problems, while each checker still counts all of its own.
  const Json only = check(V{"src/main.rs"});
  ASSERT_EQ(only["diagnostics"].size(), 1u);
  EXPECT_EQ(only["diagnostics"][0]["source"], "cargo");
  EXPECT_EQ(only["checkers"][0]["problems"], 2);
  // An empty list is a filter that nothing passes, not the lack of one.
  EXPECT_TRUE(check(V{})["diagnostics"].empty());
  EXPECT_TRUE(check(V{"./src/main.rs"})["diagnostics"].empty());  // compared as given
}

TEST_F(CheckTest, CargoProblemsWithoutNodeOnPath) {
  install_tsc();
  write_file(project_ / "Cargo.toml", "");
  write_file(project_ / "cargo-output.txt", "src/main.rs:1:1: error[E0601]: `main` function not found\n");
  // Replaces PATH altogether, so that only the fakes' folder is left and node cannot be started.
  set_path((diagnostics_fixtures() / "bin").string());
  const Json report = check();
  const Json tsc = report["checkers"][0];
  // A checker that cannot start is told apart by exit code -1 and an error text. It does not fail
  // the report, and cargo after it still runs and has its problem listed.
  EXPECT_EQ(tsc["exitCode"], -1);
  EXPECT_EQ(tsc["timedOut"], false);
  EXPECT_EQ(tsc["problems"], 0);
  EXPECT_EQ(tsc["error"], "No such file or directory (os error 2)");
  EXPECT_EQ(report["checkers"][1]["exitCode"], 101);
  EXPECT_FALSE(report["checkers"][1].contains("error"));
  ASSERT_EQ(report["diagnostics"].size(), 1u);
  EXPECT_EQ(report["diagnostics"][0]["code"], "E0601");
}

TEST_F(CheckTest, CapAt500AfterTheFilter) {
  write_file(project_ / "Cargo.toml", "");
  set_env("TARVO_FAKE_CARGO_MODE", "flood");
  struct Case {
    int count;
    size_t kept;
    bool truncated;
  };
  // Exactly 500 problems are all kept and do not count as truncated; only more than 500 do.
  for (const Case c : {Case{600, 500, true}, Case{500, 500, false}, Case{3000, 500, true}}) {
    set_env("TARVO_FAKE_CARGO_COUNT", std::to_string(c.count));
    const Json report = check();
    EXPECT_EQ(report["diagnostics"].size(), c.kept) << c.count;
    EXPECT_EQ(report["truncated"], c.truncated) << c.count;
    // The checker's own count is taken before the cap: with 3000 problems the report lists 500 and
    // still says 3000.
    EXPECT_EQ(report["checkers"][0]["problems"], c.count);  // 3000 lines fill the pipe many times over
  }
}

TEST_F(CheckTest, ManyProblemsOfManyFilesAreFilteredInTimeInProportionToThem) {
  // Each problem must not be sought among every file asked for.
  install_tsc();
  const auto cost = [&](size_t files) {
    V names;
    std::string output;
    for (size_t i = 0; i < files; ++i) {
      // Adding 1,000,000 gives every number seven digits, so all names have the same length and
      // the output grows exactly with the number of files.
      names.push_back("src/generated/module-" + std::to_string(1'000'000 + i) + ".ts");
      output += names.back() + "(1,1): error TS2322: Type mismatch.\n";
    }
    write_file(project_ / "tsc-output.txt", output);
    // The clock starts once the output is written, so the cost of building the input is left out.
    const double start = tarvo::testing::cpu_seconds();
    const Json report = check(names);
    const double spent = tarvo::testing::cpu_seconds() - start;
    EXPECT_EQ(report["diagnostics"].size(), std::min<size_t>(files, kMaxDiagnostics));
    return spent;
  };
  constexpr size_t kSmall = 1000;
  // With 16 times the files, a search through the whole list for each problem would cost about 256
  // times as much, against about 16 times for a lookup that does not depend on the list's length.
  constexpr size_t kGrowth = 16;
  tarvo::testing::expect_proportional_growth(cost, kSmall, kGrowth);
}

TEST_F(CheckTest, HungCheckerIsKilledWithItsGroup) {
  write_file(project_ / "Cargo.toml", "");
  set_env("TARVO_FAKE_CARGO_MODE", "hang");
  set_env("TARVO_FAKE_CARGO_PIDS", (root() / "pids").string());
  Json report;
  tarvo::testing::with_growing_limit(std::chrono::milliseconds(700), [&](auto limit) {
    // The pids of an earlier attempt have to go, or they would be counted as this one's. The
    // attempt is good only when both the fake and its child were recorded before the limit ran
    // out.
    stdfs::remove(root() / "pids");
    report = check(std::nullopt, CheckerLimits{limit, std::chrono::milliseconds(20)});
    return tarvo::testing::pids_in(root() / "pids").size() >= 2;
  });
  const auto pids = tarvo::testing::pids_in(root() / "pids");
  ASSERT_GE(pids.size(), 2u) << "the fake never recorded its child";
  // A killed checker has a null exit code, unlike the -1 of one that never started.
  EXPECT_EQ(report["checkers"].dump(), R"([{"id":"cargo:.","exitCode":null,"timedOut":true,"problems":1}])");
  EXPECT_EQ(report["diagnostics"][0]["code"], "E0601");  // partial output is parsed
  // The checker itself must be gone by the time check() returns. Its child is not this process's
  // to reap, so it gets a moment to disappear.
  EXPECT_TRUE(tarvo::testing::process_gone(pids[0]));
  EXPECT_TRUE(tarvo::testing::gone_soon(pids[1]));
}

TEST_F(CheckTest, NothingACheckerStartedOutlivesIt) {
  write_file(project_ / "Cargo.toml", "");
  set_env("TARVO_FAKE_CARGO_MODE", "leave");
  set_env("TARVO_FAKE_CARGO_PIDS", (root() / "pids").string());
  // The fake ends normally with code 0 and leaves a process behind, so the clean-up has to follow
  // an ordinary exit too, not just a timeout.
  EXPECT_EQ(check()["checkers"].dump(), R"([{"id":"cargo:.","exitCode":0,"timedOut":false,"problems":0}])");
  const auto pids = tarvo::testing::pids_in(root() / "pids");
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(tarvo::testing::gone_soon(pids[0], std::chrono::seconds(5)));
  ::kill(pids[0], SIGKILL);
}

TEST_F(CheckTest, AFloodingCheckerIsKeptWithinItsCap) {
  install_tsc();
  const std::string line = "src/a.ts(1,2): error TS1005: ';' expected.\n";
  std::string flood;
  while (flood.size() <= (1u << 20)) flood += line;
  write_file(project_ / "tsc-output.txt", flood);
  const auto checkers = detect_checkers(project_);
  ASSERT_EQ(checkers.size(), 1u);
  struct Case {
    size_t cap;
    size_t kept;
    std::optional<std::string> error;
  };
  const std::string cut = "a saída do verificador passou do limite; o restante foi descartado";
  // The flood is just over 1 MiB. A 64 KiB cap keeps exactly that many bytes and sets the error,
  // while a 2 MiB cap keeps everything and sets none.
  for (const Case& c : {Case{64u << 10, 64u << 10, cut}, Case{2u << 20, flood.size(), std::nullopt}}) {
    const CheckerOutcome outcome = run_checker(checkers[0], CheckerLimits{.output_cap = c.cap});
    EXPECT_EQ(outcome.exit_code, 2) << c.cap;  // read to its end, past the cap
    EXPECT_EQ(outcome.output.size(), c.kept) << c.cap;
    EXPECT_EQ(outcome.error, c.error) << c.cap;
  }
  const Json report = check(std::nullopt, CheckerLimits{.output_cap = 64u << 10});
  EXPECT_EQ(report["checkers"][0]["error"], cut);
  // A line is 43 bytes, and 65,536 / 43 gives 1,524 whole lines with 4 bytes over. Those 4 bytes,
  // "src/", form no problem and are not counted.
  EXPECT_EQ(report["checkers"][0]["problems"], (64u << 10) / line.size());  // whole lines only
}

TEST_F(CheckTest, OutputThatIsNotUtf8IsKept) {
  install_tsc();
  write_file(project_ / "tsc-output.txt", "src/caf\xe9.ts(1,2): error TS1005: '\xff' expected.\n");
  const Json report = check();
  ASSERT_EQ(report["diagnostics"].size(), 1u);
  // Each byte that is not valid UTF-8 becomes the replacement character U+FFFD. The problem itself
  // is kept, and the text around the byte does not change.
  EXPECT_EQ(report["diagnostics"][0]["file"], "src/caf\xEF\xBF\xBD.ts");
  EXPECT_EQ(report["diagnostics"][0]["message"], "'\xEF\xBF\xBD' expected.");
}

TEST_F(CheckTest, ProjectWithoutCheckersAndMissingFolders) {
  // Finding no checker is a success with empty lists, not an error.
  const Json empty = check();
  EXPECT_EQ(empty["checkers"], Json::array());
  EXPECT_EQ(empty["diagnostics"], Json::array());
  EXPECT_EQ(empty["truncated"], false);

  write_file(project_ / "file.txt", "x");
  // A relative path, a plain file and a missing folder are all turned down with the same text.
  for (const std::string& path : V{"app", (project_ / "file.txt").string(), (root() / "missing").string()}) {
    EXPECT_EQ(check_in(path, std::nullopt).error(), "A pasta do projeto não existe para verificar o código.");
  }
}

}  // namespace
}  // namespace tarvo::diagnostics
