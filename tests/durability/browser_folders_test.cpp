// The managed browser's private folder: one whose making the disk did not
// confirm is made again, so what is later saved below it survives a power cut.
#include <gtest/gtest.h>

#include "durability/durability_env.h"
#include "managed_browser/folders.h"
#include "support/fs.h"

namespace tarvo::testing {
namespace {

class BrowserFoldersDurability : public DurabilityTest {};

TEST_F(BrowserFoldersDurability, ARecordSavedAfterTheFoldersSyncFailedOnceSurvivesAPowerCut) {
  const auto app = test_context();
  const stdfs::path local = app->paths.app_local_data;
  stdfs::create_directories(local);
  stdfs::create_directories(root() / "project");
  auto& journal = power_cut_journal(local);

  fail_one_sync(local.string(), SyncKind::folder);
  ASSERT_FALSE(managed_browser::prepare_folders(app->paths, root() / "project"));
  const auto folders = managed_browser::prepare_folders(app->paths, root() / "project");
  ASSERT_TRUE(folders) << folders.error();
  ASSERT_TRUE(fs::write_atomic(folders->runtime_file(), "saved"));

  const auto after = journal.restore(journal.mark(), cut());
  EXPECT_EQ(read_file(after / folders->runtime_file().lexically_relative(local)), "saved");
}

}  // namespace
}  // namespace tarvo::testing
