// The fixture itself: what one test asks of the preloaded library (faults,
// a journal, a count of changes) ends with that test, so tests run in one
// process in any order see what they would see alone. Each case runs whole
// tests by hand, one after another, inside a test of its own.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "durability/durability_env.h"
#include "support/fd.h"

namespace tarvo::testing {
namespace {

// A test of fixture `Base` run by hand: set up, `body`, torn down.
template <typename Base>
class ByHand : public Base {
 public:
  void TestBody() override {}
  void run(const std::function<void(ByHand&)>& body) {
    this->SetUp();
    if (!::testing::Test::HasFatalFailure()) body(*this);
    this->TearDown();
  }
  using Base::fail_one_sync;
  using Base::fail_syncs;
  using Base::power_cut_journal;
  using Base::root;
  using Base::set_env;
};

// Fixtures of their own, as the suites of this program make theirs.
class OneBase : public TempEnvTest {};
class OtherBase : public TempEnvTest {};

// The test around the tests run by hand: a folder that outlives them.
class DurabilityFixture : public TempEnvTest {};

std::map<std::string, std::string> fault_settings() {
  std::map<std::string, std::string> found;
  for (const char* name : {"TARVO_FAULTS_ROOT", "TARVO_FAULTS_JOURNAL", "TARVO_FAULTS_FAIL_SYNC",
                           "TARVO_FAULTS_FAIL_SYNC_KIND", "TARVO_FAULTS_FAIL_SYNC_ONCE", "TARVO_FAULTS_FAIL_AT"}) {
    if (const char* value = ::getenv(name)) found[name] = value;
  }
  return found;
}

// Creates `path`: one change below the root. 0 or the errno.
int create(const stdfs::path& path) {
  const Fd made(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  return made.get() >= 0 ? 0 : errno;
}

TEST_F(DurabilityFixture, TheChangesATestNamesCountFromItsOwnStart) {
  // An earlier test counts changes of its own and never reaches its number.
  ByHand<DurabilityTest>().run([](auto& test) {
    test.set_env("TARVO_FAULTS_ROOT", test.root().string());
    test.set_env("TARVO_FAULTS_FAIL_AT", "100");
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ(create(test.root() / name), 0);
  });
  ByHand<DurabilityTest>().run([](auto& test) {
    test.set_env("TARVO_FAULTS_ROOT", test.root().string());
    test.set_env("TARVO_FAULTS_FAIL_AT", "1");
    EXPECT_EQ(create(test.root() / "first"), EIO);
    EXPECT_EQ(create(test.root() / "second"), 0);
  });
}

TEST_F(DurabilityFixture, ASyncToldToFailOnceFailsOnceInEachFixture) {
  // Each fixture's test syncs a folder twice: the first fails, the retry not.
  const auto twice = [](auto& test) {
    const auto folder = test.root() / "w";
    stdfs::create_directories(folder);
    test.fail_one_sync(folder.string(), SyncKind::folder);
    const Fd open(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(::fsync(open.get()), -1);
    EXPECT_EQ(::fsync(open.get()), 0);
  };
  ByHand<WithFaults<OneBase>>().run(twice);
  ByHand<WithFaults<OtherBase>>().run(twice);
}

TEST_F(DurabilityFixture, WhatATestAsksOfTheLibraryEndsWithIt) {
  // In either order: a journal, then faults; faults, then a journal.
  for (const bool journal_first : {true, false}) {
    SCOPED_TRACE(journal_first ? "journal first" : "faults first");
    const auto before = fault_settings();
    ByHand<DurabilityTest>().run([journal_first](auto& test) {
      const auto folder = test.root() / "w";
      stdfs::create_directories(folder);
      if (journal_first) test.power_cut_journal(folder);
      test.fail_one_sync("w", SyncKind::folder);
      if (!journal_first) test.power_cut_journal(folder);
    });
    EXPECT_EQ(fault_settings(), before);
  }
}

TEST_F(DurabilityFixture, AFileAnEarlierTestLeftUnsyncedFailsNoLaterSync) {
  // Both tests meet one file, as a later test meets a file of its own that
  // reuses the inode number of one an earlier test left unsynced.
  const auto shared = root() / "shared";
  stdfs::create_directories(shared);
  const auto in_shared = [&shared](auto& test) {
    test.fail_syncs("/shared/", SyncKind::file);
    test.set_env("TARVO_FAULTS_ROOT", shared.string());
  };
  ByHand<DurabilityTest>().run([&](auto& test) {
    in_shared(test);
    const Fd file(::open((shared / "f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    EXPECT_EQ(::write(file.get(), "x", 1), 1);
  });
  // Having written nothing while its syncs fail, a sync of the file system
  // meets no file whose sync fails.
  ByHand<DurabilityTest>().run([&](auto& test) {
    in_shared(test);
    const Fd folder(::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(::syncfs(folder.get()), 0) << ::strerror(errno);
  });
}

}  // namespace
}  // namespace tarvo::testing
