/*
 * Drives the updater's shared status object through its life cycle: begin claims the single
 * operation slot, publish and start_download change the status, and finish records the outcome and
 * frees the slot. The same object is registered in an app context, so commands invoked by name act
 * on the state the tests hold directly. A recorder collects the progress events, which lets the
 * tests check what was sent and also when nothing was sent.
 */
#include "app_updater/state.h"

#include <gtest/gtest.h>

#include "app_updater/commands.h"
#include "registry/registry.h"
#include "testlib/test_env.h"

namespace tarvo::app_updater {
namespace {

class StateTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    context_ = tarvo::testing::test_context(&recorder_);
    // The context has to manage this very object; otherwise a cancel command would not reach the
    // download begun through state_.
    context_->states.manage(state_);
    app_ = AppHandle(context_);
  }
  std::vector<Json> events() const {
    std::vector<Json> out;
    for (const auto& e : recorder_.named(std::string(kProgressEvent.name))) out.push_back(e.payload);
    return out;
  }

  // Declared before the context, which receives a pointer to it: members are destroyed in reverse
  // order, so the recorder outlives the fixture's own hold on the context.
  tarvo::testing::EventRecorder recorder_;
  std::shared_ptr<AppContext> context_;
  std::shared_ptr<AppUpdaterState> state_ = std::make_shared<AppUpdaterState>();
  AppHandle app_;
};

Record sample_record(bool scheduled) {
  UpdateNotice notice;
  notice.version = "0.9.44";
  notice.installer_url = "https://updates.tarvo.test/downloads/a-arm64.dmg";
  notice.sha256 = std::string(64, 'a');
  notice.bytes = 42;
  notice.platform = "macos-arm64";
  return Record{"6f1c0d6e-3a6b-4c1e-9f55-3d2b8b5b8f10", notice, scheduled};
}

// The exact text shows that unset members are written as null instead of being left out, and it
// fixes the key order.
TEST_F(StateTest, TheInitialStatusHasEveryKeyAtItsDefault) {
  const Registry registry = tarvo::testing::registry_of(commands());
  auto status = registry.invoke("get_app_update_status", Json::object(), app_);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(json::dump_compact(*status),
            R"({"requestId":null,"phase":"","downloadedBytes":0,"totalBytes":null,"recordId":null,)"
            R"("notice":null,"scheduled":false,"verified":false,"error":null})");
}

TEST_F(StateTest, OneOperationAtATime) {
  ASSERT_TRUE(state_->begin());
  // The slot stays taken until finish runs, so a second begin fails with kBusy and sends no event.
  EXPECT_EQ(state_->begin().error(), kBusy);
  EXPECT_TRUE(events().empty());
  state_->finish(app_, fail("algo falhou"));
  EXPECT_EQ(state_->status().error, "algo falhou");
  ASSERT_TRUE(state_->begin());
  EXPECT_FALSE(state_->status().error);  // a new operation starts clean
  // Only the error text is cleared by begin; the old phase stays until something sets a new one.
  EXPECT_EQ(state_->status().phase, "error");
}

TEST_F(StateTest, FinishSetsThePhaseFromTheOutcomeAndAlwaysEmits) {
  struct Case {
    Status outcome;
    std::string phase;
    std::optional<std::string> error;
  };
  // Cancellation is recognized by the exact message. With its final period it gives "cancelled"
  // and no error text; without the period the same words are an ordinary error.
  const Case cases[] = {
      {fail("Download cancelado."), "cancelled", std::nullopt},
      {fail("Download cancelado"), "error", "Download cancelado"},
      {fail("outra coisa"), "error", "outra coisa"},
      {Status{}, "ready", std::nullopt},
  };
  for (const auto& c : cases) {
    recorder_.clear();
    ASSERT_TRUE(state_->begin());
    state_->publish(app_, [](UpdateStatus& s) {
      s.phase = "ready";
      s.downloaded_bytes = 9;
    });
    state_->finish(app_, c.outcome);
    const auto sent = events();
    // One event comes from publish and one from finish, so sent[1] is the final status. It still
    // reports the 9 bytes set before, because finish leaves the progress alone.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["phase"], c.phase);
    EXPECT_EQ(sent[1]["error"], c.error ? Json(*c.error) : Json(nullptr));
    EXPECT_EQ(sent[1]["downloadedBytes"], 9);
    EXPECT_FALSE(state_->active());
  }
}

TEST_F(StateTest, CancelMatchesTheRequestIdExactly) {
  const Registry registry = tarvo::testing::registry_of(commands());
  const std::string id = "6f1c0d6e-3a6b-4c1e-9f55-3d2b8b5b8f10";
  auto cancel = [&](const std::string& request) {
    return registry.invoke("cancel_app_update", {{"requestId", request}}, app_);
  };
  EXPECT_EQ(cancel(id).error(), kNotActive);  // no download has set an id
  ASSERT_TRUE(state_->begin());
  auto token = std::make_shared<Cancellation>();
  state_->start_download(token, id);
  // The id is compared character by character: capitals, which would name the same UUID, or a
  // leading space are enough to miss. None of these attempts may touch the token.
  for (const std::string& other : std::vector<std::string>{"6F1C0D6E-3A6B-4C1E-9F55-3D2B8B5B8F10", " " + id, "x"}) {
    EXPECT_EQ(cancel(other).error(), kNotActive) << other;
  }
  EXPECT_FALSE(token->cancelled());
  EXPECT_EQ(cancel(id), Json(nullptr));
  EXPECT_TRUE(token->cancelled());
  EXPECT_TRUE(events().empty());  // cancelling sends nothing by itself
  state_->finish(app_, fail("Download cancelado."));
  EXPECT_EQ(cancel(id), Json(nullptr));  // the ended attempt keeps its id
  // The single event is the one from finish; neither of the two accepted cancels added another.
  EXPECT_EQ(events().size(), 1u);
}

// A cached record is first shown as "verifying" and unverified, whether scheduled or not. Only the
// ready status turns the scheduled flag into a phase of its own. There is no request id, since no
// download is running for the record.
TEST_F(StateTest, StatusBuildersForACachedRecord) {
  for (bool scheduled : {false, true}) {
    const Record record = sample_record(scheduled);
    const UpdateStatus pending = pending_status(record);
    EXPECT_EQ(pending.phase, "verifying");
    EXPECT_FALSE(pending.verified);
    EXPECT_EQ(pending.scheduled, scheduled);
    EXPECT_EQ(pending.total_bytes, 42u);
    EXPECT_EQ(pending.record_id, record.id);
    EXPECT_FALSE(pending.request_id);
    const UpdateStatus ready = ready_status(record);
    EXPECT_EQ(ready.phase, scheduled ? "scheduled" : "ready");
    EXPECT_TRUE(ready.verified);
    EXPECT_EQ(ready.scheduled, scheduled);
    EXPECT_EQ(kUpdateStatus.encode(ready)["notice"], kUpdateNotice.encode(record.notice));
  }
}

}  // namespace
}  // namespace tarvo::app_updater
