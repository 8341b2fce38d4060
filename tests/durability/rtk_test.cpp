// RTK's connection with each change below the agent's extensions folder
// failing in turn: the user's own rtk.ts is never lost, and whatever the
// failed run left, a disconnect puts it back byte for byte.
#include <gtest/gtest.h>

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

  // One command through tarvo-invoke whose changes below the extensions
  // folder numbered in `at` fail with EIO ("" fails none): its error, none
  // when it was answered as made.
  std::optional<std::string> run(const std::string& command, const std::string& at = "") {
    const auto ran = invoke_run({.args = {command, Json{{"requestId", kRequestId}}.dump()},
                                 .env = {{"TARVO_FAULTS_ROOT", extensions().string()}, {"TARVO_FAULTS_FAIL_AT", at}}});
    EXPECT_FALSE(ran.status.signal) << command << " at " << at << ": " << ran.err;
    if (ran.status.success()) return std::nullopt;
    return ran.err.empty() ? "(no error text)" : ran.err;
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

}  // namespace
}  // namespace tarvo::testing
