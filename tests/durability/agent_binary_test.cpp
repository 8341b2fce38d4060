// The managed agent binary's swap: an answered swap survives a power cut,
// and one whose folder the disk does not confirm puts the old binary back.
#include <gtest/gtest.h>

#include "durability/durability_env.h"
#include "vund_installer/install.h"

namespace tarvo::testing {
namespace {

class AgentBinaryDurability : public DurabilityTest {
 protected:
  stdfs::path folder() const { return root() / "tools" / "vund"; }
  stdfs::path target() const { return folder() / "vund"; }
  stdfs::path candidate() const { return folder() / "vund.0f8fad5b-d9cb-469f-a165-70867728950e.part"; }

  void SetUp() override {
    DurabilityTest::SetUp();
    write_file(target(), "old binary");
    write_file(candidate(), "new binary");
  }
};

TEST_F(AgentBinaryDurability, AnAnsweredSwapSurvivesAPowerCut) {
  auto& journal = power_cut_journal(folder());
  const auto backup = vund_installer::replace_managed_binary(candidate(), target());
  ASSERT_TRUE(backup) << backup.error();
  ASSERT_TRUE(*backup);
  const auto after = journal.restore(journal.mark(), cut());
  EXPECT_EQ(read_file(after / "vund"), "new binary");
  EXPECT_EQ(read_file(after / (*backup)->filename()), "old binary");
  EXPECT_FALSE(stdfs::exists(after / candidate().filename()));
}

TEST_F(AgentBinaryDurability, ASwapWhoseFolderSyncFailsLeavesTheOldBinary) {
  fail_syncs(folder().string(), SyncKind::folder);
  const auto backup = vund_installer::replace_managed_binary(candidate(), target());
  ASSERT_FALSE(backup);
  EXPECT_EQ(backup.error(), "não foi possível ativar o binário verificado do Vund: Input/output error (os error 5)");
  EXPECT_EQ(read_file(target()), "old binary");
  EXPECT_EQ(read_file(candidate()), "new binary");  // the caller's to remove
  EXPECT_EQ(std::distance(stdfs::directory_iterator(folder()), {}), 2);
}

TEST_F(AgentBinaryDurability, WithoutHardLinksTheOldBinaryIsKeptByACopy) {
  stdfs::permissions(target(), stdfs::perms(0755));
  auto& journal = power_cut_journal(folder());
  // The first change below the folder is the backup's hard link, refused as
  // a file system without hard links refuses it.
  set_env("TARVO_FAULTS_FAIL_AT", "1");
  set_env("TARVO_FAULTS_FAIL_ERRNO", std::to_string(EPERM));
  const auto backup = vund_installer::replace_managed_binary(candidate(), target());
  set_env("TARVO_FAULTS_FAIL_AT", "");
  ASSERT_TRUE(backup) << backup.error();
  ASSERT_TRUE(*backup);
  const auto after = journal.restore(journal.mark(), cut());
  EXPECT_EQ(read_file(after / "vund"), "new binary");
  EXPECT_EQ(read_file(after / (*backup)->filename()), "old binary");
  EXPECT_EQ(stdfs::status(**backup).permissions(), stdfs::perms(0755));
  EXPECT_TRUE(vund_installer::restore_previous_binary(target(), *backup));
  EXPECT_EQ(read_file(target()), "old binary");
}

// Without hard links, a copy whose bytes cannot be written leaves no part
// of a backup beside the binaries. A suite of its own: the library counts
// changes over the whole process.
class AgentBinaryCopyDurability : public AgentBinaryDurability {};

TEST_F(AgentBinaryCopyDurability, WithoutHardLinksACopyThatFailsLeavesNoBackup) {
  // The first change is the refused hard link, the second the copy's
  // creation, the third its bytes.
  set_env("TARVO_FAULTS_ROOT", root().string());
  set_env("TARVO_FAULTS_FAIL_AT", "1,3");
  set_env("TARVO_FAULTS_FAIL_ERRNO", std::to_string(EPERM));
  const auto backup = vund_installer::replace_managed_binary(candidate(), target());
  set_env("TARVO_FAULTS_FAIL_AT", "");
  ASSERT_FALSE(backup);
  EXPECT_EQ(backup.error(), "não foi possível preservar a instalação gerenciada anterior: "
                            "Operation not permitted (os error 1)");
  EXPECT_EQ(read_file(target()), "old binary");
  EXPECT_EQ(read_file(candidate()), "new binary");
  EXPECT_EQ(std::distance(stdfs::directory_iterator(folder()), {}), 2);
}

}  // namespace
}  // namespace tarvo::testing
