// The assembly registers every shared state object a command is lent, and
// the set-up refuses to finish when one is missing.
#include "lib/assembly.h"

#include <gtest/gtest.h>

#include "terminal/registry.h"
#include "testlib/test_env.h"

namespace tarvo {
namespace {

class AssemblyTest : public testing::TempEnvTest {};

TEST_F(AssemblyTest, SetUpFindsEveryLentStateRegistered) {
  auto core = assemble_core({});
  ASSERT_TRUE(core) << core.error();
  auto ok = setup(**core);
  EXPECT_TRUE(ok) << ok.error();
}

// As a forgotten registration line would leave it.
TEST_F(AssemblyTest, SetUpRefusesAStateLeftUnregistered) {
  auto core = assemble_core({});
  ASSERT_TRUE(core) << core.error();
  (*core)->context->states.manage(std::shared_ptr<terminal::TerminalRegistry>());
  auto ok = setup(**core);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(),
            "a command is lent a shared state object that is not registered:\n"
            "command `terminal_close` is lent the shared state `terminals`, which is not registered");
}

}  // namespace
}  // namespace tarvo
