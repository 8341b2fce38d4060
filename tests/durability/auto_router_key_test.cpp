// The router's protected key file: a removal answered as done survives a
// power cut, and one whose folder the disk does not confirm is an error.
#include <gtest/gtest.h>

#include "auto_router/key_store.h"
#include "auto_router/local_files.h"
#include "durability/durability_env.h"

namespace tarvo::testing {
namespace {

class RouterKeyDurability : public DurabilityTest {
 protected:
  void SetUp() override {
    DurabilityTest::SetUp();
    app_ = test_context();
    folder_ = app_->paths.app_local_data;
    write_file(folder_ / auto_router::kKeyFileName, "vund-dpapi-v1:AQAAANCMnd8BFdERjHoAwE");
  }

  std::shared_ptr<AppContext> app_;
  stdfs::path folder_;
};

TEST_F(RouterKeyDurability, AnAnsweredRemovalSurvivesAPowerCut) {
  auto& journal = power_cut_journal(folder_);
  const auto removed = auto_router::remove_auto_router_key_blocking(AppHandle(app_));
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(removed->configured);
  const auto after = journal.restore(journal.mark(), cut());
  EXPECT_FALSE(stdfs::exists(after / auto_router::kKeyFileName));
}

TEST_F(RouterKeyDurability, ARemovalWhoseFolderSyncFailsIsAnError) {
  fail_syncs(folder_.string(), SyncKind::folder);
  const auto removed = auto_router::remove_auto_router_key_blocking(AppHandle(app_));
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), std::string(auto_router::kRemoveFailed) + ": Input/output error (os error 5)");
}

}  // namespace
}  // namespace tarvo::testing
