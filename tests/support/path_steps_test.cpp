/*
 * Checks the path helpers that work on a path's components as written, and the lstat wrapper that
 * takes a whole string.
 */
#include "support/path_steps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace tarvo {
namespace {

namespace stdfs = std::filesystem;

// Extra slashes and `.` don't matter, but `..` is not resolved: `/a/../b` does not begin with
// `/b`. Whole components count, so `/a/bc` is not under `/a/b`.
TEST(PathSteps, BeginsWithComparesComponentsOnTheText) {
  const struct {
    stdfs::path path, prefix;
    bool begins;
  } cases[] = {
      {"/a/b/c", "/a/b", true}, {"/a/b", "/a/b/", true},    {"/a/./b//c", "/a/b", true},
      {"/a/bc", "/a/b", false}, {"/a", "/a/b", false},      {"/a/../b", "/b", false},
      {"rel/a", "rel", true},   {"./rel/a", "./rel", true}, {"/a", "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_begins_with(c.path, c.prefix), c.begins) << c.path << " " << c.prefix;
}

TEST(PathSteps, StepsAfterAPrefixAndPlainSteps) {
  EXPECT_EQ(path_steps_after("/r/./a//b/", "/r"), (std::vector<stdfs::path>{"a", "b"}));
  EXPECT_EQ(path_steps_after("/r", "/r/"), std::vector<stdfs::path>{});
  EXPECT_TRUE(is_plain_step("name"));
  for (const char* step : {".", "..", "/"}) EXPECT_FALSE(is_plain_step(step)) << step;
}

TEST(PathSteps, LstatRefusesANameHoldingNul) {
  struct stat info {};
  EXPECT_EQ(lstat_exact("/", info), 0);
  // The explicit length 5 keeps the NUL in the string. Read as a C string it would be just `/`,
  // which exists, and the call would succeed.
  EXPECT_EQ(lstat_exact(std::string("/\0etc", 5), info), -1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace tarvo
