/*
 * Checks how the folder an agent prints for its configuration becomes a path, and how its failure
 * comes back as an error. The fixture clears the fake agent's text and failure settings and points
 * it at a folder under the test root, so each test sets just what it needs.
 */
#include "vund/agent_config.h"

#include <gtest/gtest.h>

#include "vund_env.h"

namespace tarvo::vund {
namespace {

using testing::VundTest;

class AgentConfigTest : public VundTest {
 protected:
  void SetUp() override {
    VundTest::SetUp();
    for (const char* name : {"FAKE_VUND_CONFIG_PATH_TEXT", "FAKE_VUND_CONFIG_FAIL"}) unset_env(name);
    set_env("FAKE_VUND_CONFIG_DIR", agent_dir().string());
  }
  std::filesystem::path agent_dir() const { return root() / "agent"; }
  std::string binary() const { return fake_agent().string(); }
};

TEST(UnquoteFolder, TrimsThenStripsTheChosenQuotes) {
  // Outer spaces go before the quotes do, so the third case keeps the spaces inside its quotes. In
  // the first, trimming and then stripping both kinds leaves /p q, while double_only stops at the
  // single quotes.
  const struct {
    const char* printed;
    Quotes quotes;
    const char* folder;
  } cases[] = {
      {"  \"'/p q'\"  ", Quotes::single_and_double, "/p q"},
      {"  \"'/p q'\"  ", Quotes::double_only, "'/p q'"},
      {"\" /p \"", Quotes::double_only, " /p "},
      {" '\"' ", Quotes::single_and_double, ""},
      {"/p", Quotes::double_only, "/p"},
  };
  for (const auto& c : cases) EXPECT_EQ(unquote_folder(c.printed, c.quotes), c.folder) << c.printed;
}

TEST_F(AgentConfigTest, UserAgentDirStripsQuotes) {
  // The quotes need not balance: two in front and one behind are all stripped.
  set_env("FAKE_VUND_CONFIG_PATH_TEXT", "  \"\"/a b/c\"  ");
  EXPECT_EQ(user_agent_dir(binary()).value_or("?"), "/a b/c");
  set_env("FAKE_VUND_CONFIG_PATH_TEXT", R"(  """  )");
  EXPECT_EQ(user_agent_dir(binary()).error(), kNoUserFolder);
  unset_env("FAKE_VUND_CONFIG_PATH_TEXT");
  EXPECT_EQ(user_agent_dir(binary()).value_or("?"), agent_dir());
}

TEST_F(AgentConfigTest, UserAgentDirPassesTheAgentsFailure) {
  set_env("FAKE_VUND_CONFIG_FAIL", "sem configuração");
  EXPECT_EQ(user_agent_dir(binary()).error(), "sem configuração");
}

}  // namespace
}  // namespace tarvo::vund
