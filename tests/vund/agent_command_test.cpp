#include "vund/agent_command.h"

#include <gtest/gtest.h>

#include "vund_env.h"

namespace tarvo::vund {
namespace {

namespace stdfs = std::filesystem;
using testing::VundTest;

class AgentCommandTest : public VundTest {};

// An agent whose node is no shim, or whose first line leads elsewhere, is
// started exactly as it is named; only a shim of node is looked behind.
TEST_F(AgentCommandTest, OnlyAShimOfNodeIsLookedBehind) {
  const std::string shims = (home() / ".asdf" / "shims").string();
  const std::string installed = (root() / "installs" / "bin" / "node").string();
  write_script(root() / "plain" / "node", "#!/bin/sh\nexit 9\n");
  write_script(root() / "installs" / "bin" / "node", "#!/bin/sh\nprintf %s \"$0\"\n");
  write_script(home() / ".asdf" / "shims" / "node", "#!/bin/sh\nexec '" + installed + "' \"$@\"\n");
  struct Case {
    std::string first_line, path;
    bool behind;  // started through the node the shim stands for
  };
  const Case cases[] = {
      {"#!/usr/bin/env node", (root() / "plain").string(), false},
      {"#!/usr/bin/env node", shims, true},
      {"#!/usr/bin/env  node ", shims, true},
      {"#!/usr/bin/env -S node", shims, false},
      {"#!/usr/bin/env nodejs", shims, false},
      {"#!" + shims + "/node", "/usr/bin:/bin", true},
      {"#!" + (root() / "plain" / "node").string(), shims, false},
      {"#!/bin/sh", shims, false},
      {"not a script", shims, false},
  };
  const std::string agent = (root() / "agent").string();
  for (const auto& c : cases) {
    write_script(agent, c.first_line + "\n");
    set_path(c.path + ":/usr/bin:/bin");
    const auto expected = c.behind ? std::vector<std::string>{installed, agent} : std::vector<std::string>{agent};
    EXPECT_EQ(agent_command(agent), expected) << c.first_line << " " << c.path;
  }
  EXPECT_EQ(agent_command("no-such-vund"), std::vector<std::string>{"no-such-vund"});
}

}  // namespace
}  // namespace tarvo::vund
