// tarvo-invoke's events file belongs to it alone: the children a call
// starts get no descriptor of it.
#include <gtest/gtest.h>

#include "testlib/invoke_script.h"
#include "testlib/test_env.h"

namespace tarvo {
namespace {

class InvokeEventsTest : public testing::TempEnvTest {};

TEST_F(InvokeEventsTest, AChildOfACallHoldsNoDescriptorOfTheEventsFile) {
  if (!std::filesystem::exists(testing::invoke_binary())) GTEST_SKIP() << "tarvo-invoke is not built";
  // The probe's version line: where each descriptor of the probed program points.
  const auto agent = root() / "agent";
  write_script(agent, "#!/bin/sh\necho $(readlink /proc/$$/fd/*)\n");
  const auto events = root() / "events.jsonl";
  auto probe = testing::invoke_command("probe_vund", {{"binary", agent.string()}}, {.events = events.string()});
  ASSERT_TRUE(probe) << probe.error();
  ASSERT_EQ((*probe)["available"], true) << probe->dump();
  const auto seen = (*probe)["version"].get<std::string>();
  EXPECT_EQ(seen.find(events.string()), std::string::npos) << seen;
}

}  // namespace
}  // namespace tarvo
