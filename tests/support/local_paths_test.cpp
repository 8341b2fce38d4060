/*
 * Checks how expand_local_path turns a typed path into a real one: outer blanks go, a leading `~`
 * becomes the home folder and %NAME% becomes that variable's value. The answers depend on the
 * environment, so each test first sets the variables it needs through the fixture.
 */
#include "support/local_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testlib/test_env.h"

namespace tarvo {
namespace {

class LocalPathsTest : public testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    // USERPROFILE wins over HOME, so one inherited from the machine would upset the tests that set
    // only HOME.
    unset_env("USERPROFILE");
  }
  void unset_env(const char* name) {
    set_env(name, "");  // remembered for restoring
    ::unsetenv(name);
  }
};

TEST_F(LocalPathsTest, ExpandsHomeAndPercentReferences) {
  set_env("HOME", "/h");
  set_env("A", "1");
  set_env("NESTED", "%A%/n");
  unset_env("B");
  const struct {
    const char* typed;
    const char* expanded;
  } cases[] = {
      {"~", "/h/"},       {"  ~/x  ", "/h/x"},  {"~\\x", "/h/x"},   {"~bob/x", "~bob/x"},
      {"~//abs", "/abs"}, {"%HOME%/x", "/h/x"}, {"~/%A%", "/h/1"},  {"%NESTED%", "1/n"},
      {"50%", "50%"},     {"%B%/x", "%B%/x"},   {"%A%%B%", "1%B%"}, {"%%A%", "%%A%"},
  };
  // Replaced text is expanded again: %NESTED% gives `%A%/n`, then `1/n`. A reference to an unset
  // variable stays as typed.
  for (const auto& c : cases) EXPECT_EQ(expand_local_path(c.typed).string(), c.expanded) << c.typed;
}

TEST_F(LocalPathsTest, HomeComesFromUserProfileFirstAndMayBeMissing) {
  set_env("USERPROFILE", "/w/");
  EXPECT_EQ(expand_local_path("~/x").string(), "/w/x");
  set_env("USERPROFILE", "");  // set, even empty, it still wins
  EXPECT_EQ(expand_local_path("~/x").string(), "x");
  unset_env("USERPROFILE");
  unset_env("HOME");
  EXPECT_EQ(expand_local_path("~/x").string(), "~/x");
}

TEST_F(LocalPathsTest, SelfReferencesStopAtTheBound) {
  set_env("A", "%A%");
  EXPECT_EQ(expand_local_path("%A%").string(), "%A%");
  // Each replacement adds 4000 bytes: the size bound stops it first.
  set_env("G", std::string(4000, 'x') + "%G%");
  const std::string grown = expand_local_path("%G%").string();
  EXPECT_GT(grown.size(), kMaxExpandedBytes);
  // Each round swaps the 3 bytes of `%G%` for 4003, so a text still within the bound can pass it
  // by one replacement at most.
  EXPECT_LE(grown.size(), kMaxExpandedBytes + 4003);
  EXPECT_TRUE(grown.ends_with("%G%"));
}

}  // namespace
}  // namespace tarvo
