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

TEST_F(AssemblyTest, ACatalogThatCannotOpenLeavesTheRestWorking) {
  write_file(root() / "not-a-folder", "x");
  set_env("VUND_STUDIO_DATA_DIR", (root() / "not-a-folder" / "data").string());
  auto core = assemble_core({});
  ASSERT_TRUE(core) << core.error();
  auto ok = setup(**core);
  ASSERT_TRUE(ok) << ok.error();
  const std::string cause = (*core)->catalog_error;
  EXPECT_FALSE(cause.empty());

  auto listed = testing::dispatch_and_wait(*(*core)->registry, "list_catalog", {{"request", Json::object()}},
                                           (*core)->handle);
  ASSERT_TRUE(listed.has_value());
  EXPECT_FALSE(listed->ok);
  EXPECT_EQ(listed->payload, "não foi possível abrir o catálogo local: " + cause);
  auto inventory = testing::dispatch_and_wait(*(*core)->registry, "get_project_inventory", Json::object(),
                                              (*core)->handle);
  ASSERT_TRUE(inventory.has_value());
  EXPECT_EQ(inventory->payload, "não foi possível abrir o catálogo local: " + cause);
  // Commands that do not need the catalog answer as ever.
  auto host = testing::dispatch_and_wait(*(*core)->registry, "get_host_capabilities", Json::object(), (*core)->handle);
  ASSERT_TRUE(host.has_value());
  EXPECT_TRUE(host->ok) << host->payload;
}

}  // namespace
}  // namespace tarvo
