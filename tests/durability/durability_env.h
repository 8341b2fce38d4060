// The durability tests' fixture: a test folder (TempEnvTest, or a fixture
// made on it) in which syncs can be made to fail and power cuts journaled,
// with the preloaded syscall_faults library.
//
//   fail_syncs(data_dir() / "permissions", SyncKind::folder);
//   EXPECT_FALSE(save(...));
//   auto journal = power_cut_journal(data_dir());
//   ... save ...; EXPECT_EQ(read(journal->restore(journal->mark(), cut()) / "f"), "saved");
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "durability/power_cut.h"
#include "testlib/invoke_script.h"
#include "testlib/test_env.h"

namespace tarvo::testing {

enum class SyncKind { file, folder, any };

// Numbers fail_one_sync's requests across the whole program, whichever
// fixture makes them: the library remembers the last value it failed once
// for, and a number repeated by another fixture would fail nothing.
inline int fail_once_requests = 0;

template <typename Base>
class WithFaults : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    // The library keeps its count of changes and the files left unsynced
    // over the whole process; each test starts from none of either.
    using Reset = void (*)();
    const auto reset = reinterpret_cast<Reset>(::dlsym(RTLD_DEFAULT, "tarvo_syscall_faults_reset"));
    ASSERT_NE(reset, nullptr) << "the syscall_faults library is not loaded";
    reset();
  }
  void TearDown() override {
    // The journal's settings go last: set_env may have kept them as the
    // values to restore, and would otherwise put them back for the next test.
    Base::TearDown();
    journal_.reset();
  }

  // Every fsync below the test folder of a path containing `pattern`
  // fails with EIO from now on.
  void fail_syncs(const std::string& pattern, SyncKind kind = SyncKind::any) {
    this->set_env("TARVO_FAULTS_ROOT", this->root().string());
    this->set_env("TARVO_FAULTS_FAIL_SYNC", pattern);
    this->set_env("TARVO_FAULTS_FAIL_SYNC_KIND",
                  kind == SyncKind::file ? "file" : kind == SyncKind::folder ? "folder" : "");
  }
  // The same, but only the first such sync fails, as the kernel reports a
  // lost write-back once; a retry then succeeds.
  void fail_one_sync(const std::string& pattern, SyncKind kind = SyncKind::any) {
    fail_syncs(pattern, kind);
    this->set_env("TARVO_FAULTS_FAIL_SYNC_ONCE",
                  std::to_string(::getpid()) + "-" + std::to_string(++fail_once_requests));
  }
  void stop_failing_syncs() {
    this->set_env("TARVO_FAULTS_FAIL_SYNC", "");
    this->set_env("TARVO_FAULTS_FAIL_SYNC_ONCE", "");
  }

  // Pages of a mapped file are refused their blocks while `full`, as on a
  // full disk.
  void disk_full(bool full) { this->set_env("TARVO_FAULTS_NO_SPACE", full ? "1" : ""); }

  // Journals syncs below `folder` from now on (its present state counts
  // as synced).
  PowerCutJournal& power_cut_journal(const stdfs::path& folder) {
    journal_ = std::make_unique<PowerCutJournal>(stdfs::canonical(folder), this->root() / "journal");
    return *journal_;
  }

  // A fresh folder for one restored state, outside every journaled one.
  stdfs::path cut(int n = 0) const { return this->root() / ("cut-" + std::to_string(n)); }

 private:
  std::unique_ptr<PowerCutJournal> journal_;
};

using DurabilityTest = WithFaults<TempEnvTest>;

}  // namespace tarvo::testing
