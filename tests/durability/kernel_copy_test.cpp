// Copies made in the kernel (sendfile, copy_file_range, and so the standard
// library's file copy that the catalog restore makes) are changes like
// writes for the preloaded library: counted, so a kill or failure can fall
// on them, and their bytes journaled when the file is synced.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "durability/durability_env.h"
#include "support/fd.h"
#include "support/fs.h"

namespace tarvo::testing {
namespace {

class KernelCopyDurability : public DurabilityTest {};

TEST_F(KernelCopyDurability, KernelCopiesAreCountedAndJournaledAsWrites) {
  const std::string bytes = "copied bytes";
  write_file(root() / "source", bytes);
  const auto folder = root() / "w";
  stdfs::create_directories(folder);
  auto& journal = power_cut_journal(folder);

  // Each copies the source into the file `out` in two changes, the opening
  // of `out` and the copy itself: 0 or the errno.
  const auto by_descriptors = [this, &bytes](const std::function<ssize_t(int in, int out)>& copy) {
    return [this, &bytes, copy](const stdfs::path& out) {
      const Fd in(::open((root() / "source").c_str(), O_RDONLY | O_CLOEXEC));
      const Fd to(::open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
      const ssize_t n = copy(in.get(), to.get());
      return n == static_cast<ssize_t>(bytes.size()) ? 0 : n < 0 ? errno : -1;
    };
  };
  const std::pair<const char*, std::function<int(const stdfs::path&)>> cases[] = {
      {"sendfile", by_descriptors([&](int in, int out) { return ::sendfile(out, in, nullptr, bytes.size()); })},
      {"copy_file_range",
       by_descriptors([&](int in, int out) { return ::copy_file_range(in, nullptr, out, nullptr, bytes.size(), 0); })},
      {"copy_file", [this](const stdfs::path& out) {
         std::error_code ec;
         stdfs::copy_file(root() / "source", out, stdfs::copy_options::overwrite_existing, ec);
         return ec.value();
       }}};
  // The library counts changes only while a failure is asked for, from the
  // test's start on: each copy is the second change of its own turn.
  int counted = 0;
  for (const auto& [name, copy] : cases) {
    SCOPED_TRACE(name);
    const auto out = folder / name;
    counted += 2;
    set_env("TARVO_FAULTS_FAIL_AT", std::to_string(counted));
    EXPECT_EQ(copy(out), EIO);
    set_env("TARVO_FAULTS_FAIL_AT", "");
    EXPECT_EQ(read_file(out), "");  // opened, but the copy was not made

    ASSERT_EQ(copy(out), 0);
    const Fd synced(::open(out.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::fsync(synced.get()), 0);
  }
  ASSERT_TRUE(fs::fsync_dir(folder));
  const auto after = journal.restore(journal.mark(), cut());
  for (const auto& [name, copy] : cases) EXPECT_EQ(read_file(after / name), bytes) << name;
}

}  // namespace
}  // namespace tarvo::testing
