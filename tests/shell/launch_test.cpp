#include "shell/policy/launch.h"

#include <gtest/gtest.h>

#include <map>

namespace tarvo::shell::policy {
namespace {

struct Case {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  bool developer_build;
  bool automation;
  bool developer_extras;
};

TEST(Launch, AutomationAndDeveloperExtrasOnlyWhenAsked) {
  const Case cases[] = {
      {{}, {}, false, false, false},
      {{}, {}, true, false, true},
      {{"--automation"}, {}, false, true, false},
      {{}, {{"TARVO_AUTOMATION", "1"}}, false, true, false},
      {{}, {{"TARVO_AUTOMATION", "0"}}, false, false, false},
      {{}, {{"TARVO_AUTOMATION", "talvez"}}, false, false, false},
      {{}, {{"TARVO_DEVTOOLS", "1"}}, false, false, true},
      {{}, {{"TARVO_DEVTOOLS", "on"}}, false, false, true},
      {{}, {{"TARVO_DEVTOOLS", "0"}}, true, false, false},
      {{}, {{"TARVO_DEVTOOLS", ""}}, false, false, false},
  };
  for (const auto& c : cases) {
    auto launch = read_launch(c.args, [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    }, c.developer_build);
    ASSERT_TRUE(launch) << launch.error();
    EXPECT_EQ(launch->automation, c.automation);
    EXPECT_EQ(launch->developer_extras, c.developer_extras);
  }
}

TEST(Launch, UnknownArgumentIsAUsageError) {
  std::vector<std::string> args{"--devtools"};
  auto launch = read_launch(args, [](std::string_view) { return std::nullopt; }, false);
  ASSERT_FALSE(launch);
  EXPECT_NE(launch.error().find("argumento desconhecido: --devtools"), std::string::npos);
}

}  // namespace
}  // namespace tarvo::shell::policy
