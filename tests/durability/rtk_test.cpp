// RTK's connection with each change below the agent's extensions folder
// failing in turn: the user's own rtk.ts is never lost, and whatever the
// failed run left, a disconnect puts it back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>

#include "durability/durability_env.h"
#include "optional_integrations/integrations_env.h"
#include "support/json.h"

namespace tarvo::testing {
namespace {

using optional_integrations::kRequestId;

const std::string kMine = "// my own extension\r\nexport default function () {}\n";
const std::string kRtk = "// RTK: rewrite shell commands through the rtk hook\n";

class RtkDurability : public WithFaults<optional_integrations::IntegrationsTest> {
 protected:
  void SetUp() override {
    WithFaults::SetUp();
    set_env("FAKE_RTK_INIT_CONTENT", kRtk);
  }
  stdfs::path state() const { return extensions() / "rtk.ts.tarvo-state.json"; }
  stdfs::path backup() const { return extensions() / "rtk.ts.tarvo-original"; }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(extensions())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // One command through tarvo-invoke with the faults named in `fault`
  // below the extensions folder.
  process::RunOutput started(const std::string& command, std::pair<std::string, std::string> fault) {
    return invoke_run({.args = {command, Json{{"requestId", kRequestId}}.dump()},
                       .env = {{"TARVO_FAULTS_ROOT", extensions().string()}, std::move(fault)}});
  }

  // One command through tarvo-invoke whose changes below the extensions
  // folder numbered in `at` fail with EIO ("" fails none): its error, none
  // when it was answered as made.
  std::optional<std::string> run(const std::string& command, const std::string& at = "") {
    const auto ran = started(command, {"TARVO_FAULTS_FAIL_AT", at});
    EXPECT_FALSE(ran.status.signal) << command << " at " << at << ": " << ran.err;
    if (ran.status.success()) return std::nullopt;
    return ran.err.empty() ? "(no error text)" : ran.err;
  }

  // A disconnect answered as done is still done after a power cut: Tarvo's
  // record and backup are gone with it, so the next status finds the user's
  // own rtk.ts (or none) and no record of a connection that the user ended.
  // One journal a test: `mine` is the user's extension before the connection.
  void expect_disconnect_survives_a_power_cut(const std::optional<std::string>& mine) {
    stdfs::create_directories(extensions());
    if (mine) write_file(rtk_ts(), *mine);
    ASSERT_EQ(run("configure_rtk_for_vund"), std::nullopt);
    auto& journal = power_cut_journal(extensions());
    ASSERT_EQ(run("disconnect_rtk_from_vund"), std::nullopt);
    const auto after = journal.restore(journal.mark(), cut());
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(after)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, mine ? std::vector<std::string>{"rtk.ts"} : std::vector<std::string>{});
    if (mine) {
      EXPECT_EQ(read_file(after / "rtk.ts"), *mine);
    }
  }
};

TEST_F(RtkDurability, AConnectionFailingAtAnyChangeNeverLosesTheUsersExtension) {
  bool finished = false;
  int answered_in_a_row = 0;  // a folder sync failing once is retried, so one answer proves little
  int failures = 0;
  for (int at = 1; at < 120 && !finished; ++at) {
    stdfs::remove_all(extensions());
    stdfs::create_directories(extensions());
    write_file(rtk_ts(), kMine);

    const auto error = run("configure_rtk_for_vund", std::to_string(at));
    answered_in_a_row = error ? 0 : answered_in_a_row + 1;
    finished = answered_in_a_row == 2;
    if (error) ++failures;
    // Until it is put back, the user's bytes are in rtk.ts or in the backup.
    const bool kept = read_file(rtk_ts()) == kMine || (stdfs::exists(backup()) && read_file(backup()) == kMine);
    ASSERT_TRUE(kept) << "failing change " << at << ": " << error.value_or("answered");

    if (!error) {
      EXPECT_EQ(read_file(rtk_ts()), kRtk) << at;
    }
    // Whatever is left, a disconnect with nothing failing restores it; a
    // run that left nothing of Tarvo's is refused untouched.
    const auto undone = run("disconnect_rtk_from_vund");
    if (undone) {
      EXPECT_NE(undone->find("não está em um estado recuperável"), std::string::npos) << at << ": " << *undone;
    }
    EXPECT_EQ(read_file(rtk_ts()), kMine) << "failing change " << at << ": " << error.value_or("answered");
    EXPECT_EQ(entries(), std::vector<std::string>{"rtk.ts"}) << at;
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(failures, 3);
}

TEST_F(RtkDurability, AnAnsweredDisconnectSurvivesAPowerCut) { expect_disconnect_survives_a_power_cut(kMine); }

TEST_F(RtkDurability, AnAnsweredDisconnectOfAnExtensionItMadeSurvivesAPowerCut) {
  expect_disconnect_survives_a_power_cut(std::nullopt);
}

// The connection cut (killed) at each of its changes in turn. The user's
// own rtk.ts is always in place or in the backup. A cut that left nothing
// of Tarvo's, or a set-up record whose snapshot of rtk.ts still holds, is
// taken up by the next connection, and a disconnect then puts the user's
// bytes back; anything else is refused by both, with the reason and every
// file left as it was, for the user to sort out.
TEST_F(RtkDurability, ACutConnectionIsTakenUpOrRefusedClearly) {
  const std::string conflict = "o estado RTK foi alterado fora do Tarvo; nenhum arquivo foi sobrescrito";
  const std::string not_recoverable = "não está em um estado recuperável";
  auto files = [&] {
    std::map<std::string, std::string> out;
    for (const auto& name : entries()) out[name] = read_file(extensions() / name);
    return out;
  };
  bool finished = false;
  int taken_up = 0, refused = 0;
  for (int at = 1; at < 120 && !finished; ++at) {
    stdfs::remove_all(extensions());
    stdfs::create_directories(extensions());
    write_file(rtk_ts(), kMine);

    const auto cut = started("configure_rtk_for_vund", {"TARVO_FAULTS_KILL_AT", std::to_string(at)});
    finished = cut.status.success();
    if (finished) break;
    if (!cut.status.signal) continue;  // the rtk it started was cut, and that was answered
    ASSERT_EQ(cut.status.signal, SIGKILL) << at << ": " << cut.err;
    const bool kept = read_file(rtk_ts()) == kMine || (stdfs::exists(backup()) && read_file(backup()) == kMine);
    ASSERT_TRUE(kept) << "cut at change " << at;

    // What the cut left, as the status reads it: Tarvo's own record only
    // while its snapshots hold.
    const std::string record = stdfs::exists(state()) ? read_file(state()) : "";
    const bool backed_up = stdfs::exists(backup()) && read_file(backup()) == kMine;
    const bool nothing_left = record.empty() && !stdfs::exists(backup());
    const bool pending = record.find("\"preparing\"") != std::string::npos && backed_up && read_file(rtk_ts()) == kMine;
    const bool managed = record.find("\"managed\"") != std::string::npos && backed_up && read_file(rtk_ts()) == kRtk;
    const auto left = files();
    const auto again = run("configure_rtk_for_vund");
    const auto undone = run("disconnect_rtk_from_vund");
    if (nothing_left || pending || managed) {
      ++taken_up;
      EXPECT_EQ(again, std::nullopt) << "cut at change " << at;
      EXPECT_EQ(undone, std::nullopt) << "cut at change " << at;
      EXPECT_EQ(files(), (std::map<std::string, std::string>{{"rtk.ts", kMine}})) << "cut at change " << at;
    } else {
      ++refused;
      EXPECT_NE(again.value_or("").find(conflict), std::string::npos) << "cut at change " << at << ": " << record;
      EXPECT_NE(undone.value_or("").find(not_recoverable), std::string::npos) << "cut at change " << at;
      EXPECT_EQ(files(), left) << "cut at change " << at;
    }
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(taken_up, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tarvo::testing
