/*
 * Covers what happens to an installer once it is in the cache, through the install command and the
 * start-up pass. Records are placed straight into the cache, so no download is needed first.
 * Choosing next-start sets the record's scheduled flag; a later pass verifies the file, opens it
 * if the flag is set and then clears the flag, or else reports it ready. Whatever was handed to
 * the opener is listed by opened().
 */
#include "app_updater/handoff.h"

#include <sys/file.h>

#include <gtest/gtest.h>

#include <map>

#include "updater_env.h"

namespace tarvo::app_updater {
namespace {

class HandoffTest : public UpdaterTest {
 protected:
  Result<Json> install(const std::string& record_id, const std::string& when) {
    return call("install_app_update", {{"recordId", record_id}, {"when", when}});
  }
  // One start-up pass on its own thread, waited for through the state.
  void start_pass() {
    startup(app_);
    // The pass claims the state before its thread starts, so the state turning inactive means that
    // the pass has ended, not that it has yet to begin.
    ASSERT_TRUE(tarvo::testing::eventually([this] { return !state_->active(); }));
  }
  stdfs::path installer(const Record& record) const { return cache() / (record.id + ".dmg"); }
};

TEST_F(HandoffTest, ScheduleThenLaunchAtTheNextStartThenReady) {
  const Record record = place_record("installer", false);
  auto scheduled = install(record.id, "next-start");
  ASSERT_TRUE(scheduled) << scheduled.error();
  EXPECT_EQ((*scheduled)["phase"], "scheduled");
  EXPECT_EQ((*scheduled)["scheduled"], true);
  EXPECT_EQ((*scheduled)["verified"], true);
  EXPECT_EQ((*scheduled)["recordId"], record.id);
  EXPECT_TRUE(opened().empty());
  EXPECT_TRUE(read_record(cache()).value()->scheduled);

  recorder_.clear();
  start_pass();
  EXPECT_EQ(opened(), std::vector<std::string>{installer(record).string()});
  // Clearing the flag is what stops the next start from opening the same installer again.
  EXPECT_FALSE(read_record(cache()).value()->scheduled);
  // The launcher sends the second verifying event, and finishing repeats the closing status, so
  // both phases appear twice.
  EXPECT_EQ(phases(), (std::vector<std::string>{"verifying", "verifying", "launched", "launched"}));
  EXPECT_EQ(events()[0]["verified"], false);
  EXPECT_EQ(events()[1]["verified"], true);  // set by the launcher before it opens
  EXPECT_EQ(state_->status().scheduled, false);

  recorder_.clear();
  start_pass();
  EXPECT_EQ(opened().size(), 1u);  // waiting, not launched again
  EXPECT_EQ(phases(), (std::vector<std::string>{"verifying", "ready", "ready"}));
  EXPECT_EQ(state_->status().verified, true);
  EXPECT_EQ(cache_names(), (std::vector<std::string>{".updater.lock", record.id + ".dmg", "record.json"}));
}

TEST_F(HandoffTest, NowOpensTheInstallerAndKeepsTheRecord) {
  // Placed as scheduled, so the test also shows that installing now clears a pending schedule.
  const Record record = place_record("installer", true);
  auto launched = install(record.id, "now");
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ((*launched)["phase"], "launched");
  EXPECT_EQ((*launched)["scheduled"], false);
  EXPECT_EQ(opened(), std::vector<std::string>{installer(record).string()});
  EXPECT_FALSE(read_record(cache()).value()->scheduled);
  EXPECT_TRUE(stdfs::exists(installer(record)));
}

TEST_F(HandoffTest, RefusalsChangeNothingOnDisk) {
  // The option must match exactly, capitals included. It is checked before the record is looked
  // up, so an id that names nothing makes no difference and no event is sent.
  EXPECT_EQ(install("x", "Now").error(), kInvalidWhen);
  EXPECT_EQ(install("x", "later").error(), kInvalidWhen);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(install("x", "now").error(), kNoRecord);
  const Record record = place_record("installer", false);
  const std::string before = read_file(cache() / "record.json");
  // A well-formed id that differs from the stored record's id is answered as replaced, not as
  // missing.
  EXPECT_EQ(install("4a3b2c1d-0e9f-4a8b-9c7d-6e5f4a3b2c1d", "now").error(), kReplaced);
  EXPECT_EQ(read_file(cache() / "record.json"), before);
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(phases().back(), "error");
}

TEST_F(HandoffTest, ARecordThatIsNoLongerNewerIsDiscarded) {
  // 0.9.43 does not count as newer, so there is nothing left to install: the record and its
  // installer are deleted and the answer is an idle status, not an error.
  const Record record = place_record("installer", false, "0.9.43");
  auto status = install(record.id, "now");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["phase"], "idle");
  EXPECT_EQ((*status)["recordId"], nullptr);
  EXPECT_EQ(cache_names(), std::vector<std::string>{".updater.lock"});
  EXPECT_TRUE(opened().empty());

  // Each pass deletes the files, so they are placed again. The scheduled flag makes no difference,
  // because the version is judged before anything is opened.
  for (bool scheduled : {true, false}) {
    place_record("installer", scheduled, "0.9.43");
    recorder_.clear();
    start_pass();
    EXPECT_EQ(phases(), (std::vector<std::string>{"verifying", "idle", "idle"})) << scheduled;
    EXPECT_EQ(cache_names(), std::vector<std::string>{".updater.lock"}) << scheduled;
  }
}

TEST_F(HandoffTest, AnOpenerFailureIsTheAnswerAndTheRecordStays) {
  const Record record = place_record("installer", true);
  opener_error_ = "nenhum aplicativo abre este arquivo";
  auto status = install(record.id, "now");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), opener_error_);
  EXPECT_EQ(state_->status().phase, "error");
  // The file had passed its check before the opener failed, and the error status keeps that fact.
  EXPECT_EQ(state_->status().verified, true);
  // The flag survives a failed opening, so a later start can try again.
  EXPECT_TRUE(read_record(cache()).value()->scheduled);
}

TEST_F(HandoffTest, AScheduledInstallerThatChangedFailsEveryStart) {
  const Record record = place_record("installer", true);
  // The length stays at nine bytes and only the last letter changes, so the size cannot reveal the
  // change and the digest has to.
  write_file(installer(record), "installeR");
  for (int start = 0; start < 2; ++start) {
    start_pass();
    EXPECT_EQ(state_->status().phase, "error");
    EXPECT_EQ(state_->status().error, std::string(kDigestMismatch));
    EXPECT_TRUE(read_record(cache()).value()->scheduled);
  }
  EXPECT_TRUE(opened().empty());
}

// A record that cannot be read names no installer: the start sets it aside,
// its bytes kept, and goes on as with no record, rather than failing at
// every start until a download moves it.
TEST_F(HandoffTest, ADamagedRecordIsSetAsideAtTheStart) {
  const std::string cut = R"({"id":"6f1c0d6e-3a6b-4c1e-9f55-3d2b8b5b8f10","notice":{"vers)";
  // One byte over the limit, so the record counts as unreadable because of its size.
  const std::string large(kRecordLimit + 1, ' ');
  const std::map<std::string, std::string> damages = {{"cut short", cut}, {"too large", large}};
  for (const auto& [name, bytes] : damages) {
    SCOPED_TRACE(name);
    stdfs::remove_all(cache());
    write_file(cache() / "record.json", bytes);
    // The first start moves the record away. The second finds none and must stay idle without
    // adding another set-aside file, hence the two names expected below.
    for (int start = 0; start < 2; ++start) {
      start_pass();
      EXPECT_EQ(state_->status().phase, "idle") << state_->status().error.value_or("");
    }
    const auto names = cache_names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], ".updater.lock");
    EXPECT_TRUE(names[1].starts_with("record.json.damaged-")) << names[1];
    EXPECT_EQ(read_file(cache() / names[1]), bytes);
  }
}

TEST_F(HandoffTest, ALeaseHeldElsewhereEndsThePassInError) {
  // The lease lasts as long as this variable, so it has to stay in scope while the pass runs.
  auto held = cache_lease(cache());
  ASSERT_TRUE(held);
  start_pass();
  EXPECT_EQ(state_->status().phase, "error");
  EXPECT_EQ(state_->status().error, std::string(kLeaseHeld));
}

TEST_F(HandoffTest, APassThatCannotStartLeavesTheUpdaterFree) {
  // The given function stands where the pass's thread would be started, and it fails. The claim
  // already taken must then be released, or later operations would be refused as busy.
  startup(app_, [](std::function<void()>) -> Status { return fail("sem threads"); });
  EXPECT_FALSE(state_->active());
  EXPECT_EQ(state_->status().phase, "error");
  EXPECT_EQ(state_->status().error, "sem threads");
  ASSERT_TRUE(state_->begin());
  // While an operation runs, a start-up pass is skipped without a trace.
  recorder_.clear();
  startup(app_, [](std::function<void()>) -> Status {
    ADD_FAILURE() << "no pass may start";
    return {};
  });
  EXPECT_TRUE(events().empty());
}

TEST_F(HandoffTest, TheStartUpPassTidiesTheCacheAndSparesTheRecord) {
  const Record record = place_record("installer", false);
  const std::string stray = "0b5c8a1e-9d2f-4e7a-8c3b-1f6e2d4a5b7c";
  // Files are spared by id: the record's own partial file stays, while the installer, partial file
  // and temporary record under the stray id go.
  for (const std::string& name :
       {stray + ".partial", stray + ".dmg", record.id + ".partial", "record-" + stray + ".tmp"}) {
    write_file(cache() / name, "x");
  }
  start_pass();
  EXPECT_EQ(cache_names(),
            (std::vector<std::string>{".updater.lock", record.id + ".dmg", record.id + ".partial", "record.json"}));
  EXPECT_EQ(state_->status().phase, "ready");
}

}  // namespace
}  // namespace tarvo::app_updater
