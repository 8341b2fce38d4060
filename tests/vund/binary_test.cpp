/*
 * Covers the search for the agent's executable, from the ordered list of candidates to the version
 * probe that accepts or rejects each one. Tests write small shell scripts as agents under the
 * test's HOME or root and steer the search through PATH and the environment. The probe tests also
 * look at processes: a script records the pid of a helper it started, and the test then checks
 * that the helper is gone. The last test goes through the registered command and checks the record
 * it answers.
 */
#include "vund/binary.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "vund_env.h"

namespace tarvo::vund {
namespace {

namespace stdfs = std::filesystem;
using testing::fixture_bin;
using testing::VundTest;

class BinaryTest : public VundTest {
 protected:
  // The text expected when a candidate's file does not exist; the bare name vund gives the same
  // one when PATH has no match.
  std::string missing(const std::string& candidate) {
    return "não foi possível executar " + candidate + ": No such file or directory (os error 2)";
  }
};

TEST_F(BinaryTest, CandidatesWithOnlyHomeSet) {
  const std::string h = home().string();
  EXPECT_EQ(binary_candidates(std::nullopt),
            (std::vector<std::string>{"vund", h + "/.local/bin/vund", h + "/.bun/bin/vund"}));
}

TEST_F(BinaryTest, CandidateOrderAndDuplicates) {
  const std::string h = home().string();
  struct Case {
    std::optional<std::string> choice;
    std::optional<std::string> env;
    std::vector<std::string> head;  // the candidates before the home ones
  };
  // An explicit choice is trimmed, but the environment's value keeps its spaces, and a blank one
  // of either kind is dropped. Only neighbouring duplicates merge: choice vund with no environment
  // value gives one vund, while /opt/other between the two keeps both.
  const Case cases[] = {
      {"  /opt/vund  ", std::nullopt, {"/opt/vund", "vund"}},
      {"   ", std::nullopt, {"vund"}},
      {std::nullopt, " /opt/env vund ", {" /opt/env vund ", "vund"}},
      {"/opt/same", "/opt/same", {"/opt/same", "vund"}},
      {"vund", std::nullopt, {"vund"}},
      {"vund", "/opt/other", {"vund", "/opt/other", "vund"}},
      {std::nullopt, "   ", {"vund"}},
  };
  for (const auto& c : cases) {
    // The variable must be removed rather than left over, or a case without one would see the
    // value of the case before it.
    if (c.env) {
      set_env("VUND_BINARY", *c.env);
    } else {
      unset_env("VUND_BINARY");
    }
    auto expected = c.head;
    expected.push_back(h + "/.local/bin/vund");
    expected.push_back(h + "/.bun/bin/vund");
    EXPECT_EQ(binary_candidates(c.choice), expected) << c.choice.value_or("<none>") << " / " << c.env.value_or("<none>");
  }
}

TEST_F(BinaryTest, ManagedInstallAndUserProfile) {
  const std::string h = home().string();
  // The managed install comes from LOCALAPPDATA and sits after the bare name but before the home
  // folders. USERPROFILE, when set, takes the place of HOME for those folders.
  const std::string managed = "/local/com.darvel.vundstudio/tools/vund/vund.exe";
  struct Case {
    const char* local;
    const char* profile;
    std::vector<std::string> expected;
  };
  // An empty base variable counts as unset: it would make a candidate
  // relative to the working folder.
  const Case cases[] = {
      {"/local", "/profile", {"vund", managed, "/profile/.local/bin/vund", "/profile/.bun/bin/vund"}},
      {"", "/profile", {"vund", "/profile/.local/bin/vund", "/profile/.bun/bin/vund"}},
      {"/local", "", {"vund", managed, h + "/.local/bin/vund", h + "/.bun/bin/vund"}},
  };
  for (const auto& c : cases) {
    set_env("LOCALAPPDATA", c.local);
    set_env("USERPROFILE", c.profile);
    EXPECT_EQ(binary_candidates(std::nullopt), c.expected) << c.local << " / " << c.profile;
  }
  // With neither home variable usable, the two home candidates disappear altogether and the
  // managed one remains.
  set_env("USERPROFILE", "");
  set_env("HOME", "");
  EXPECT_EQ(binary_candidates(std::nullopt), (std::vector<std::string>{"vund", managed}));
}

TEST_F(BinaryTest, NothingInstalledListsEveryFailureInOrder) {
  // PATH names a folder that was never created, so an agent installed on the machine cannot answer
  // instead.
  set_path((root() / "empty").string());
  const std::string h = home().string();
  auto found = resolve_binary(std::string("/nowhere/vund"));
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), std::string(kBinaryNotFound) + missing("/nowhere/vund") + " | " + missing("vund") + " | " +
                               missing(h + "/.local/bin/vund") + " | " + missing(h + "/.bun/bin/vund"));
}

TEST_F(BinaryTest, FirstAnsweringCandidateWins) {
  // Both home installs answer, so the result shows that order decides. The spaces echoed around
  // the version are trimmed off.
  write_script(home() / ".local/bin/vund", "#!/bin/sh\necho '  local 1.2.3  '\n");
  write_script(home() / ".bun/bin/vund", "#!/bin/sh\necho bun\n");
  auto found = resolve_binary(std::nullopt);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->binary, (home() / ".local/bin/vund").string());
  EXPECT_EQ(found->version, "local 1.2.3");

  // The bare name comes ahead of the home folders, so a match on PATH now wins, and the binary is
  // reported as the name vund rather than as a full path.
  prepend_path(fixture_bin());
  found = resolve_binary(std::nullopt);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->binary, "vund");
  EXPECT_EQ(found->version, "0.0.0-fake");
}

TEST_F(BinaryTest, AnUnchangedAgentIsAskedItsVersionOnce) {
  const auto runs = root() / "runs";
  const auto agent = home() / ".local/bin/vund";
  // Each start of the script appends one line to the runs file, which makes the number of version
  // queries countable.
  const auto answering = [&](const std::string& version) {
    write_script(agent, "#!/bin/sh\necho run >> '" + runs.string() + "'\necho " + version + "\n");
  };
  answering("1.0");
  // Three resolutions leave a single line in the runs file, so the later two reuse the remembered
  // answer.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(resolve_binary(std::nullopt).value().version, "1.0");
  EXPECT_EQ(read_file(runs), "run\n");
  answering("2.0.1");  // updated: asked again
  EXPECT_EQ(resolve_binary(std::nullopt).value().version, "2.0.1");
  EXPECT_EQ(resolve_binary(std::nullopt).value().version, "2.0.1");
  EXPECT_EQ(read_file(runs), "run\nrun\n");
  // The probe itself is never spared: the installer checks what it wrote.
  EXPECT_EQ(probe_candidate(agent.string()).value(), "2.0.1");
  EXPECT_EQ(read_file(runs), "run\nrun\nrun\n");
}

TEST_F(BinaryTest, ProbeFailures) {
  struct Case {
    const char* script;
    std::string expected_suffix;
  };
  // A printed version does not help when the exit code is not zero. Death by a signal leaves no
  // code, hence None. Output of white space alone, or a version written to stderr, counts as no
  // version at all.
  const Case cases[] = {
      {"echo 1.0; exit 3", " respondeu com o código Some(3)"},
      {"kill -9 $$", " respondeu com o código None"},
      {"printf '  \\n\\t '", " não informou a versão"},
      {"echo 1.0 >&2", " não informou a versão"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto path = root() / ("probe" + std::to_string(n++));
    write_script(path, std::string("#!/bin/sh\n") + c.script + "\n");
    auto got = probe_candidate(path.string());
    ASSERT_FALSE(got) << c.script;
    EXPECT_EQ(got.error(), path.string() + c.expected_suffix);
  }
}

// A binary that never stops writing, to either stream, is ended with its
// group at the cap, well before the deadline.
TEST_F(BinaryTest, ProbePastItsOutputCapTakesTheWholeGroupWithIt) {
  const auto pid_file = root() / "helper.pid";
  int n = 0;
  for (const char* stream : {"", " >&2"}) {
    const auto path = root() / ("chatty" + std::to_string(n++));
    // The background sleep stands for a helper in the same process group; its pid is written
    // before yes starts flooding the chosen stream.
    write_script(path, "#!/bin/sh\nsleep 30 &\necho $! > '" + pid_file.string() + "'\nyes" + stream + "\n");
    // The ten-minute limit keeps the deadline out of play, so the output cap has to be what ends
    // the run.
    auto got = probe_candidate(path.string(), std::chrono::minutes(10));
    EXPECT_EQ(got ? std::string() : got.error(),
              "não foi possível executar " + path.string() + ": " + std::string(kShortRunTooLarge));
    const auto helper = tarvo::testing::pids_in(pid_file);
    ASSERT_EQ(helper.size(), 1u);
    EXPECT_TRUE(tarvo::testing::gone_soon(helper[0])) << "the probe's sleep outlived the cap";
  }
}

TEST_F(BinaryTest, ProbePastItsLimitTakesTheWholeGroupWithIt) {
  const auto path = root() / "slow";
  const auto pid_file = root() / "helper.pid";
  // The wait keeps the shell itself alive past the limit, so the deadline cuts off a running probe
  // and not a finished one.
  write_script(path, "#!/bin/sh\nsleep 30 &\necho $! > '" + pid_file.string() + "'\nwait\n");
  // On a loaded machine a short limit may strike before the script has noted its helper. The
  // callback therefore answers whether a pid was recorded in this attempt, and removes the old
  // file first so that a stale pid cannot count.
  tarvo::testing::with_growing_limit(std::chrono::seconds(1), [&](auto limit) {
    stdfs::remove(pid_file);
    auto got = probe_candidate(path.string(), limit);
    EXPECT_FALSE(got);
    EXPECT_EQ(got ? std::string() : got.error(), "não foi possível executar " + path.string() + ": " + std::string(kShortRunTimedOut));
    return !tarvo::testing::pids_in(pid_file).empty();
  });
  const auto helper = tarvo::testing::pids_in(pid_file);
  ASSERT_GE(helper.size(), 1u) << "the probe never recorded its helper";
  EXPECT_TRUE(tarvo::testing::gone_soon(helper[0])) << "the probe's sleep outlived the deadline";
}

TEST_F(BinaryTest, NothingTheProbeStartedOutlivesIt) {
  const auto path = root() / "leaves";
  const auto pid_file = root() / "helper.pid";
  // The helper's output goes to /dev/null so that it does not hold the probe's pipes open. The
  // probe ends normally with its version, and the helper must still be ended.
  write_script(path, "#!/bin/sh\nsleep 30 >/dev/null 2>&1 &\necho $! > '" + pid_file.string() + "'\necho 1.0\n");
  EXPECT_EQ(probe_candidate(path.string()).value_or("?"), "1.0");
  const auto helper = tarvo::testing::pids_in(pid_file);
  ASSERT_EQ(helper.size(), 1u);
  EXPECT_TRUE(tarvo::testing::gone_soon(helper[0], std::chrono::seconds(5)));
  ::kill(helper[0], SIGKILL);
}

TEST_F(BinaryTest, ProbeAnswersEveryLineTrimmed) {
  const auto path = root() / "multi";
  // Trimming applies to the whole output: the line break in front and the space and breaks at the
  // end go, while the one between the two lines stays.
  write_script(path, "#!/bin/sh\nprintf '\\n vund 2.0\\nbuild 7 \\n\\n'\n");
  EXPECT_EQ(probe_candidate(path.string()).value_or("?"), "vund 2.0\nbuild 7");
}

TEST_F(BinaryTest, NormalizePathTrimsUnicodeWhiteSpace) {
  // The no-break space in front is trimmed like any other white space, and the plain space inside
  // the path is kept.
  EXPECT_EQ(normalize_vund_path("\u00a0 /a b/c.mjs \t\n"), "/a b/c.mjs");
}

TEST_F(BinaryTest, ProbeCommandAnswersTheRecordInItsKeyOrder) {
  auto ok = call("probe_vund", Json{{"binary", fake_agent().string()}});
  // The payload is compared as text because a comparison of parsed objects could miss a changed
  // key order.
  ASSERT_TRUE(ok.ok) << ok.payload;
  EXPECT_EQ(ok.payload, R"({"available":true,"binary":")" + fake_agent().string() +
                            R"(","version":"0.0.0-fake","currentDir":")" + current_dir_text() + R"(","error":null})");

  set_path((root() / "empty").string());
  // Finding no agent is an answer and not a failed call: the command still succeeds, with
  // available false and the reason in error.
  auto none = call("probe_vund", Json{{"binary", nullptr}});
  ASSERT_TRUE(none.ok) << none.payload;
  auto probe = Json::parse(none.payload);
  EXPECT_EQ(probe["available"], false);
  EXPECT_TRUE(probe["binary"].is_null());
  EXPECT_TRUE(probe["version"].is_null());
  EXPECT_TRUE(probe["error"].get<std::string>().starts_with(kBinaryNotFound));
  // The expected order is not alphabetical, as version comes before currentDir, so sorted keys
  // would fail here.
  std::vector<std::string> keys;
  for (auto it = probe.begin(); it != probe.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"available", "binary", "version", "currentDir", "error"}));
}

}  // namespace
}  // namespace tarvo::vund
