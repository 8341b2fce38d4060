#include "support/append.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testlib/no_wait.h"
#include "testlib/test_env.h"

namespace tarvo::fs {
namespace {

namespace stdfs = std::filesystem;

class AppendTest : public tarvo::testing::TempEnvTest {};

TEST_F(AppendTest, RegularFilesAreCreatedAppendedToAndRewritten) {
  const auto log = root() / "log";
  ASSERT_TRUE(append_to_file(log, "a\n"));
  ASSERT_TRUE(append_to_file(log, "b\n"));
  EXPECT_EQ(read_file(log), "a\nb\n");
  const auto flag = root() / "flag";
  write_file(flag, "a longer earlier content");
  ASSERT_TRUE(write_in_place(flag, "cancel"));
  EXPECT_EQ(read_file(flag), "cancel");
  ASSERT_TRUE(write_in_place(root() / "new", "x", 0600));
  struct stat st {};
  ASSERT_EQ(::stat((root() / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Whatever else stands at the name is refused and left as it is: a link is
// not followed, a FIFO is not waited on (with a reader or without one), a
// device or a folder is not written to.
TEST_F(AppendTest, NothingButARegularFileIsWritten) {
  write_file(root() / "target", "kept");
  stdfs::create_directory(root() / "folder");
  struct Case {
    std::string name;
    std::function<void(const stdfs::path&)> make;
    std::string error;
  } cases[] = {
      {"a link", [&](const stdfs::path& p) { tarvo::testing::make_link(p, root() / "target"); },
       "Too many levels of symbolic links (os error 40)"},
      {"a dangling link", [&](const stdfs::path& p) { tarvo::testing::make_link(p, root() / "nowhere"); },
       "Too many levels of symbolic links (os error 40)"},
      {"a FIFO", [](const stdfs::path& p) { tarvo::testing::make_fifo(p); }, "Invalid argument (os error 22)"},
      {"a folder", [&](const stdfs::path&) {}, "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    const stdfs::path at = c.name == "a folder" ? root() / "folder" : root() / "entry";
    c.make(at);
    for (const bool append : {true, false}) {
      const auto written = tarvo::testing::without_waiting_on(
          at, [&] { return append ? append_to_file(at, "line\n") : write_in_place(at, "cancel"); });
      ASSERT_FALSE(written) << c.name;
      EXPECT_EQ(written.error(), c.error) << c.name << (append ? " (append)" : " (in place)");
    }
  }
  EXPECT_EQ(read_file(root() / "target"), "kept");
  EXPECT_FALSE(stdfs::exists(root() / "nowhere"));
  EXPECT_EQ(write_in_place("/dev/null", "x").error(), "Invalid argument (os error 22)");
  // A FIFO that has a reader opens at once, and is refused all the same.
  const auto fifo = tarvo::testing::make_fifo(root() / "read-fifo");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(append_to_file(fifo, "line\n").error(), "Invalid argument (os error 22)");
  char byte;
  EXPECT_EQ(::read(reader, &byte, 1), 0);
  ::close(reader);
}

}  // namespace
}  // namespace tarvo::fs
