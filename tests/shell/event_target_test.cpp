#include "shell/policy/event_target.h"

#include <gtest/gtest.h>

namespace tarvo::shell::policy {
namespace {

TEST(EventTarget, ReachesTheMainWindowOrNot) {
  struct Case {
    Json args;
    bool reaches;
  };
  const Case cases[] = {
      {Json::object(), true},
      {{{"target", "main"}}, true},
      {{{"target", "other"}}, false},
      {{{"target", 3}}, false},
      {{{"target", Json::object()}}, true},
      {{{"target", {{"kind", "Any"}}}}, true},
      {{{"target", {{"kind", "Window"}, {"label", "main"}}}}, true},
      {{{"target", {{"kind", "WebviewWindow"}, {"label", "other"}}}}, false},
      {{{"target", {{"kind", "Window"}}}}, false},
      {{{"target", {{"kind", "Other"}}}}, false},
  };
  for (const auto& c : cases) {
    auto reaches = targets_main(c.args);
    ASSERT_TRUE(reaches) << c.args.dump() << ": " << reaches.error();
    EXPECT_EQ(*reaches, c.reaches) << c.args.dump();
  }
}

// What the page sends is never trusted to be text: a kind or label of
// another type is refused, not thrown inside the window's callback.
TEST(EventTarget, KindOrLabelThatIsNotTextIsRefused) {
  const Json targets[] = {
      {{"kind", 1}},
      {{"kind", nullptr}},
      {{"kind", Json::array({"Any"})}},
      {{"kind", {{"Any", true}}}},
      {{"kind", "Window"}, {"label", 7}},
      {{"kind", "AnyLabel"}, {"label", nullptr}},
      {{"kind", "Webview"}, {"label", Json::array()}},
  };
  for (const auto& target : targets) {
    auto reaches = targets_main({{"target", target}});
    ASSERT_FALSE(reaches) << target.dump();
    EXPECT_EQ(reaches.error(), "invalid type for key target") << target.dump();
  }
}

}  // namespace
}  // namespace tarvo::shell::policy
