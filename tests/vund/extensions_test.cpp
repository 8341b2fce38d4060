/*
 * Checks that the extension modules carried in the program are written to disk intact, and that
 * the version of the rtk tool is detected within bounds. The first fixture compares written files
 * with their carried bytes, and one test loads the goal extension under node to prove that the
 * written folder works as a whole. The second fixture puts a fake rtk first on PATH and has it
 * note its pid, so tests can tell whether it ran and whether it was ended. Version parsing is
 * tested by itself between the two.
 */
#include "vund/extensions.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/json.h"
#include "support/process.h"
#include "vund/carried_files.h"
#include "vund/rtk.h"
#include "vund_env.h"

namespace tarvo::vund {
namespace {

namespace stdfs = std::filesystem;
using testing::fixture_bin;
using testing::VundTest;

class ExtensionsTest : public VundTest {
 protected:
  // A name that is not carried fails the test but does not stop it; the empty string returned then
  // lets the comparison go on.
  std::string carried(std::string_view name) {
    auto bytes = carried_file(name);
    EXPECT_TRUE(bytes) << name;
    return bytes ? std::string(*bytes) : std::string();
  }
};

TEST_F(ExtensionsTest, GoalGroupGoesToTheShellDataFolderWhateverTheDataDir) {
  auto goal = materialize_goal_extension(app_);
  ASSERT_TRUE(goal) << goal.error();
  EXPECT_EQ(*goal, root() / "xdg-data/com.darvel.vundstudio/extensions/vund-studio-goal-extension.mjs");
  EXPECT_EQ(read_file(*goal), carried("vund-studio-goal-extension.mjs"));
  EXPECT_TRUE(stdfs::is_directory(goal->parent_path() / "modern-web-guidance"));
  // The web guidance and its corpus travel with the goal group.
  EXPECT_EQ(read_file(goal->parent_path() / "modernWebGuidance.mjs"), carried("modernWebGuidance.mjs"));
  for (const char* file : {"guides.json", "LICENSE", "CC-BY-4.0", "provenance.json"}) {
    const std::string name = std::string("modern-web-guidance/") + file;
    EXPECT_EQ(read_file(goal->parent_path() / name), carried(name)) << name;
  }
  // The goal group belongs under the shell's data folder, so a separately set data folder must not
  // receive a copy.
  EXPECT_FALSE(stdfs::exists(data_dir() / "extensions"));
}

// The modules import one another by relative path: loaded by node from the
// folder they were written to, the goal extension registers everything.
TEST_F(ExtensionsTest, GoalExtensionLoadsUnderNodeFromTheWrittenFolder) {
  auto goal = materialize_goal_extension(app_);
  ASSERT_TRUE(goal) << goal.error();
  // These names are listed by hand, so a module added to the group is compared with its carried
  // bytes only once it is named here too.
  for (const char* module : {"boundedRead.mjs", "goalValidation.mjs", "pipelinePrograms.mjs", "goalState.mjs",
                             "goalCommands.mjs", "goalTurns.mjs", "goalBrowser.mjs", "goalParallel.mjs",
                             "goalPrograms.mjs", "goalPrompts.mjs", "goalParallelPlan.mjs", "goalParallelResult.mjs",
                             "goalParallelBatch.mjs", "goalParallelOutcome.mjs", "goalOptions.mjs", "beneath.mjs"}) {
    EXPECT_EQ(read_file(goal->parent_path() / module), carried(module)) << module;
  }

  process::RunOptions run;
  // After the loader script come the extension's path, the command to run and that command's
  // argument.
  run.spawn.argv = {"node", (tarvo::testing::fixtures_dir() / "zevo" / "load.mjs").string(), goal->string(),
                    "studio-goal", "status"};
  run.spawn.cwd = project();
  run.spawn.new_process_group = true;
  // Loading is bounded to sixty seconds, so an import that hangs ends in a failure here instead of
  // blocking the suite.
  auto out = process::run_bounded(run, process::deadline_in(std::chrono::seconds(60)));
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->status.code, 0) << out->err;
  const Json loaded = Json::parse(out->out);
  EXPECT_EQ(loaded["commands"], Json::array({"studio-goal"}));
  EXPECT_EQ(loaded["tools"],
            Json::array({"tarvo_web_guidance_search", "tarvo_web_guidance_retrieve", "tarvo_open_browser",
                         "vund_studio_start_parallel_tasks", "vund_studio_goal_progress"}));
  EXPECT_EQ(loaded["events"],
            Json::array({"before_agent_start", "tool_call", "session_start", "session_branch", "session_stop"}));
  // The last note is what the status command reported: with no goal started, the state is idle.
  EXPECT_EQ(loaded["notes"].back()["text"], R"(VUND_STUDIO_GOAL_STATE:{"schema":1,"status":"idle"})");
}

TEST_F(ExtensionsTest, RtkGroupIsWrittenOnlyWhenChanged) {
  const auto target = root() / "ext";
  auto entry = materialize_rtk_modules(target);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(*entry, target / "rtk-vund-extension.mjs");
  EXPECT_EQ(read_file(target / "rtkPolicy.mjs"), carried("rtkPolicy.mjs"));

  // An unchanged file is not touched; an edited one is restored.
  const auto old_time = stdfs::file_time_type::clock::now() - std::chrono::hours(24);
  // A day-old time serves as the marker: rewriting the file, even with the same bytes, would move
  // its time to the present and break the equality below.
  stdfs::last_write_time(target / "rtkPolicy.mjs", old_time);
  write_file(*entry, "// edited by hand\n");
  ASSERT_TRUE(materialize_rtk_modules(target));
  EXPECT_EQ(stdfs::last_write_time(target / "rtkPolicy.mjs"), old_time);
  EXPECT_EQ(read_file(*entry), carried("rtk-vund-extension.mjs"));
  // No temporary sibling is left.
  size_t files = 0;
  // The group has two files, so a third entry would be a leftover of the replacing write.
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(target)) ++files;
  EXPECT_EQ(files, 2u);
}

TEST_F(ExtensionsTest, AFifoOrALinkAtAModulePathIsReplacedNotFollowed) {
  const auto target = root() / "ext";
  stdfs::create_directories(target / "elsewhere");
  // A FIFO would block the comparing read for ever; a link to a folder made
  // every start fail. Both are replaced by the module itself.
  ASSERT_EQ(::mkfifo((target / "rtkPolicy.mjs").c_str(), 0600), 0);
  stdfs::create_directory_symlink(target / "elsewhere", target / "rtk-vund-extension.mjs");
  ASSERT_TRUE(materialize_rtk_modules(target));
  // symlink_status describes the path itself without following it, so a link that leads to a
  // regular file would not pass.
  EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(target / "rtkPolicy.mjs")));
  EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(target / "rtk-vund-extension.mjs")));
  EXPECT_EQ(read_file(target / "rtk-vund-extension.mjs"), carried("rtk-vund-extension.mjs"));
  // The folder behind the link is still empty, which shows that the module was not written through
  // it.
  EXPECT_TRUE(stdfs::is_empty(target / "elsewhere"));

  // A link to a file holding the very bytes is replaced too, not trusted.
  write_file(root() / "outside.mjs", carried("rtkPolicy.mjs"));
  stdfs::remove(target / "rtkPolicy.mjs");
  stdfs::create_symlink(root() / "outside.mjs", target / "rtkPolicy.mjs");
  ASSERT_TRUE(materialize_rtk_modules(target));
  EXPECT_FALSE(stdfs::is_symlink(target / "rtkPolicy.mjs"));
}

TEST_F(ExtensionsTest, WriteFailuresNameTheFile) {
  const auto target = root() / "ext";
  // A real folder in the module's place is not removed, unlike a FIFO or a link, so the write ends
  // in an error that names the module in words.
  stdfs::create_directories(target / "rtkPolicy.mjs");
  EXPECT_EQ(materialize_rtk_modules(target).error(),
            "não foi possível atualizar a política RTK: Is a directory (os error 21)");
  // This call does not create the parent folder; a missing one is reported as a failed write.
  EXPECT_EQ(materialize_module_if_changed(root() / "no/such/dir/x.mjs", "x", "a extensão RTK").error(),
            "não foi possível gravar a extensão RTK: No such file or directory (os error 2)");
  // A regular file stands where a parent folder is needed, so preparing the target fails before
  // any module is written. Only the start of the message is compared, leaving the system's own
  // reason open.
  write_file(root() / "file", "");
  EXPECT_TRUE(materialize_rtk_modules(root() / "file" / "sub")
                  .error()
                  .starts_with("não foi possível preparar a otimização RTK: "));
}

TEST_F(ExtensionsTest, ANameThatIsNotCarriedIsAnErrorNotASkip) {
  const auto missing = materialize_carried(root(), "goalMissing.mjs", "o módulo de objetivos");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "não foi possível gravar o módulo de objetivos: goalMissing.mjs não está entre os arquivos embutidos");
  // The error comes without leaving an empty file under the unknown name.
  EXPECT_FALSE(stdfs::exists(root() / "goalMissing.mjs"));
  ASSERT_TRUE(materialize_carried(root(), "rtkPolicy.mjs", "a política RTK"));
  EXPECT_EQ(read_file(root() / "rtkPolicy.mjs"), carried("rtkPolicy.mjs"));
}

TEST_F(ExtensionsTest, UnresolvedDataFolder) {
  // Only the error is filled in, as when the data folder could not be worked out; its text must
  // arrive behind the prefix.
  AppPaths paths;
  paths.app_data_error = "HOME não definido";
  EXPECT_EQ(materialize_goal_extension(paths).error(),
            "não foi possível localizar os dados do Vund Studio: HOME não definido");
}

TEST(RtkVersion, Parse) {
  struct Case {
    const char* output;
    std::optional<std::string> expected;
  };
  // The version needs three numbers, and what follows the third is dropped, so 1.2.3-rc1 gives
  // 1.2.3. Leading zeros vanish as the parts are read as numbers: 0.023.01 becomes 0.23.1. A later
  // good version does not make up for an earlier broken one, as in 1.2.x followed by 0.30.0. The
  // longest number is one more than 64 unsigned bits hold and is refused instead of wrapping
  // round. Version 0.22.9 parses, since the minimum is applied by the detection and not here.
  const Case cases[] = {
      {"rtk 0.23.0", "0.23.0"},
      {"rtk v1.2.3-rc1\n", "1.2.3"},
      {"rtk 0.22.9", "0.22.9"},
      {"rtk 1.2", std::nullopt},
      {"build 1.2.x rtk 0.30.0", std::nullopt},
      {"rtk\u00a0vv0.023.01beta", "0.23.1"},
      {"rtk 18446744073709551616.0.0", std::nullopt},
      {"rtk .1.2", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_rtk_version(c.output);
    EXPECT_EQ(got ? std::optional(got->text) : std::nullopt, c.expected) << c.output;
  }
}

class RtkDetectTest : public VundTest {
 protected:
  void SetUp() override {
    VundTest::SetUp();
    prepend_path(fixture_bin());
    set_env("FAKE_RTK_PID_FILE", (root() / "rtk.pid").string());
  }
};

TEST_F(RtkDetectTest, VersionAtLeast0230) {
  struct Case {
    const char* output;
    const char* exit_code;
    std::optional<std::string> expected;
  };
  // 0.23.0 is the lowest version accepted and 0.22.9 falls just below it. With exit code 1 even
  // 0.30.0 counts for nothing.
  const Case cases[] = {
      {"rtk 0.23.0", "0", "0.23.0"},  {"rtk v1.2.3-rc1", "0", "1.2.3"},  {"rtk 0.22.9", "0", std::nullopt},
      {"rtk 1.2", "0", std::nullopt}, {"rtk 0.30.0", "1", std::nullopt},
  };
  for (const auto& c : cases) {
    set_env("FAKE_RTK_VERSION_OUTPUT", c.output);
    set_env("FAKE_RTK_EXIT", c.exit_code);
    EXPECT_EQ(detect_rtk_version(), c.expected) << c.output;
  }
}

TEST_F(RtkDetectTest, DisabledOnlyByExactlyOne) {
  set_env("RTK_DISABLED", "1");
  EXPECT_FALSE(detect_rtk_version());
  EXPECT_FALSE(stdfs::exists(root() / "rtk.pid"));  // nothing was started
  // Other values do not disable the tool, not even true, so the fake runs and its usual version is
  // found.
  for (const char* value : {"true", "0", ""}) {
    set_env("RTK_DISABLED", value);
    EXPECT_EQ(detect_rtk_version(), "0.23.0") << value;
  }
}

TEST_F(RtkDetectTest, MissingRtk) {
  set_path((root() / "empty").string());
  EXPECT_FALSE(detect_rtk_version());
}

TEST_F(RtkDetectTest, AVersionWithoutEndIsNoVersion) {
  set_env("FAKE_RTK_ENDLESS", "1");
  // The limit of ten minutes is far beyond the test's length, so endless output has to be cut by
  // its size and not by time.
  EXPECT_FALSE(detect_rtk_version(RtkDetectOptions{std::chrono::minutes(10), std::chrono::milliseconds(40)}));
  EXPECT_TRUE(tarvo::testing::gone_soon(std::stoi(read_file(root() / "rtk.pid"))));
}

TEST_F(RtkDetectTest, WhatTheVersionQueryLeftInItsGroupEndsWithIt) {
  const stdfs::path pid_file = root() / "helper.pid";
  set_env("FAKE_RTK_VERSION_HELPER", pid_file.string());
  // The helper left behind does not spoil the answer: the version is still returned, and the
  // leftover process is ended as well.
  EXPECT_EQ(detect_rtk_version(), "0.23.0");
  const auto left = tarvo::testing::pids_in(pid_file);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(tarvo::testing::gone_soon(left[0])) << "the version query's sleep outlived it";
  // A failed check above must not leave the helper running on the machine after the test.
  if (!tarvo::testing::process_gone(left[0])) ::kill(left[0], SIGKILL);
}

TEST_F(RtkDetectTest, HungRtkIsKilledAtTheDeadline) {
  set_env("FAKE_RTK_SLEEP", "30");
  const stdfs::path pid_file = root() / "rtk.pid";
  // The attempt counts only if the fake got as far as noting its pid. The file is removed first,
  // so a pid from an earlier, shorter attempt is not mistaken for a new one.
  tarvo::testing::with_growing_limit(std::chrono::seconds(1), [&](auto limit) {
    stdfs::remove(pid_file);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(detect_rtk_version(RtkDetectOptions{limit, std::chrono::milliseconds(40)}));
    // With the first limit of one second this allows ten, well short of the fake's thirty-second
    // sleep, so waiting the sleep out would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - started, limit + std::chrono::seconds(9));
    return !tarvo::testing::pids_in(pid_file).empty();
  });
  const auto pids = tarvo::testing::pids_in(pid_file);
  ASSERT_GE(pids.size(), 1u) << "the fake never noted its pid";
  // Signal 0 sends nothing and only asks whether the pid exists. A killed process that nobody has
  // waited for would still be found, so the failure shows it was reaped as well.
  EXPECT_EQ(::kill(pids[0], 0), -1);  // killed and reaped
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace tarvo::vund
