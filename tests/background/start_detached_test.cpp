#include "background/start_detached.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "testlib/test_env.h"

namespace tarvo::background {
namespace {

class StartDetachedTest : public tarvo::testing::TempEnvTest {};

// The user's program is meant to outlive us, so a signal meant for our
// process group (a ^C in the terminal that started us, its hang-up) must not
// reach it: it leads a group of its own.
TEST_F(StartDetachedTest, TheProgramLeadsAProcessGroupOfItsOwn) {
  const auto file = root() / "group";
  // Fields 1 and 5 of its stat: its pid and its process group.
  const std::string script = "read -r pid comm state parent group rest < /proc/$$/stat; echo \"$pid $group\" > '" +
                             file.string() + ".part' && mv '" + file.string() + ".part' '" + file.string() + "'";
  ASSERT_TRUE(start_detached({.argv = {"/bin/sh", "-c", script}}));
  std::string written;
  ASSERT_TRUE(tarvo::testing::eventually([&] { return !(written = read_file(file)).empty(); }));
  const size_t space = written.find(' ');
  ASSERT_NE(space, std::string::npos) << written;
  const pid_t pid = std::stoi(written.substr(0, space));
  const pid_t group = std::stoi(written.substr(space + 1));
  EXPECT_NE(group, ::getpgrp());
  EXPECT_EQ(group, pid);
}

}  // namespace
}  // namespace tarvo::background
