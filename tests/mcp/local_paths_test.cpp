#include "mcp/local_paths.h"

#include "mcp_env.h"

namespace tarvo::mcp {
namespace {

class LocalPathsTest : public testing::McpTest {};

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
  EXPECT_LE(grown.size(), kMaxExpandedBytes + 4003);
  EXPECT_TRUE(grown.ends_with("%G%"));
}

TEST_F(LocalPathsTest, UserAgentDirStripsQuotes) {
  set_env("FAKE_VUND_CONFIG_PATH_TEXT", "  \"\"/a b/c\"  ");
  EXPECT_EQ(user_agent_dir(binary()).value_or("?"), "/a b/c");
  set_env("FAKE_VUND_CONFIG_PATH_TEXT", R"(  """  )");
  EXPECT_EQ(user_agent_dir(binary()).error(), kNoUserFolder);
  unset_env("FAKE_VUND_CONFIG_PATH_TEXT");
  EXPECT_EQ(user_agent_dir(binary()).value_or("?"), agent_dir());
}

TEST_F(LocalPathsTest, UserAgentDirPassesTheAgentsFailure) {
  set_env("FAKE_VUND_CONFIG_FAIL", "sem configuração");
  EXPECT_EQ(user_agent_dir(binary()).error(), "sem configuração");
}

}  // namespace
}  // namespace tarvo::mcp
