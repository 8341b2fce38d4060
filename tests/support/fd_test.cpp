#include "support/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(FdTest, CloseAnswersTheCloseAndGivesTheDescriptorUp) {
  Fd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  const int raw = fd.get();
  EXPECT_EQ(fd.close(), 0);
  EXPECT_FALSE(fd);
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);  // closed, and not closed again by the destructor
  errno = 0;
  EXPECT_EQ(fd.close(), EBADF);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace tarvo
