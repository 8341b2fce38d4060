/*
 * Pins which calls a page may make into the shell. A name and its origin go through decide, which
 * hands plain names from the app's own page to the registry, admits plugin names found in the
 * grant and refuses the rest; opening a URL has a separate check. Expectations are fixed tables
 * and counts, so widening or narrowing the grant fails here until they are changed with it.
 */
#include "shell/policy/acl.h"

#include <gtest/gtest.h>

#include <set>

namespace tarvo::shell::policy {
namespace {

// The two origins differ in the page kind alone, so a verdict that changes between them is due to
// the page and not to the window.
constexpr CallOrigin kOwn{"main", "main", PageKind::own};
constexpr CallOrigin kOther{"main", "main", PageKind::other};

TEST(Acl, GrantHoldsNinetyFiveDistinctFunctions) {
  auto granted = granted_functions();
  EXPECT_EQ(granted.size(), 95u);
  // A repeated name would keep the count at 95 but shrink the set. The facility counts below add
  // up to the same 95 (8+4+5+22+8+1+12+4+28+2+1), so swapping a grant between facilities is caught
  // too.
  EXPECT_EQ(std::set<std::string_view>(granted.begin(), granted.end()).size(), 95u);
  std::map<std::string_view, int> per_facility;
  for (auto name : granted) per_facility[parse_builtin(name)->facility]++;
  EXPECT_EQ(per_facility, (std::map<std::string_view, int>{{"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22},
                                                            {"path", 8}, {"resources", 1}, {"tray", 12},
                                                            {"webview", 4}, {"window", 28}, {"dialog", 2},
                                                            {"opener", 1}}));
}

TEST(Acl, DecisionTable) {
  struct Case {
    std::string_view name;
    CallOrigin origin;
    Verdict verdict;
  };
  // A plugin name must match a granted one exactly: internal_toggle_maximize passes while
  // toggle_maximize does not, and WINDOW fails by case. A bare "plugin:" is refused and not passed
  // on as a registry command.
  const Case cases[] = {
      {"get_host_capabilities", kOwn, Verdict::registry},
      {"no_such_command", kOwn, Verdict::registry},  // the registry answers "not found"
      {"get_host_capabilities", kOther, Verdict::refused},
      {"plugin:window|inner_size", kOwn, Verdict::admitted},
      {"plugin:window|internal_toggle_maximize", kOwn, Verdict::admitted},
      {"plugin:window|set_title", kOwn, Verdict::refused},
      {"plugin:window|close", kOwn, Verdict::refused},
      {"plugin:window|start_dragging", kOwn, Verdict::refused},
      {"plugin:window|toggle_maximize", kOwn, Verdict::refused},
      {"plugin:dialog|open", kOwn, Verdict::admitted},
      {"plugin:dialog|save", kOwn, Verdict::admitted},
      {"plugin:dialog|message", kOwn, Verdict::refused},
      {"plugin:opener|open_path", kOwn, Verdict::refused},
      {"plugin:opener|reveal_item_in_dir", kOwn, Verdict::refused},
      {"plugin:webview|print", kOwn, Verdict::refused},
      {"plugin:app|app_hide", kOwn, Verdict::refused},
      {"plugin:tray|new", kOwn, Verdict::admitted},
      {"plugin:event|listen", kOwn, Verdict::admitted},
      {"plugin:event|listen", kOther, Verdict::refused},
      {"plugin:window|inner_size", kOther, Verdict::refused},
      {"plugin:window|inner_size", {"settings", "settings", PageKind::own}, Verdict::refused},
      {"plugin:WINDOW|inner_size", kOwn, Verdict::refused},
      {"plugin:", kOwn, Verdict::refused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide(c.name, c.origin).verdict, c.verdict) << c.name;
  }
  EXPECT_EQ(decide("plugin:opener|open_url", kOwn).scope, 1u);
  EXPECT_FALSE(decide("plugin:window|title", kOwn).scope);
}

TEST(Acl, EveryBuiltinIsRefusedFromOtherPagesAndOtherWindows) {
  for (auto name : granted_functions()) {
    // Looping over the grant itself covers a newly granted function without a new row. The name
    // main-2 begins with main, so matching windows by prefix would let it through.
    EXPECT_EQ(decide(name, kOther).verdict, Verdict::refused) << name;
    EXPECT_EQ(decide(name, {"main-2", "main-2", PageKind::own}).verdict, Verdict::refused) << name;
  }
}

TEST(Acl, Texts) {
  EXPECT_EQ(not_allowed_text("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(plugin_not_found_text("tray"), "plugin tray not found");
  EXPECT_EQ(url_not_allowed_text("mailto:a@b.c"), "Not allowed to open url mailto:a@b.c");
  auto parsed = parse_builtin("plugin:window|inner_size");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->facility, "window");
  EXPECT_EQ(parsed->function, "inner_size");
  EXPECT_FALSE(parse_builtin("get_host_capabilities"));
}

TEST(OpenerScope, OnlyWebUrlsWithoutANamedApplication) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.com/a?b#c", true},
      {"http://localhost:8080/", true},
      {"https://", true},
      {"mailto:someone@example.com", false},
      {"tel:+5511999999999", false},
      {"file:///etc/passwd", false},
      {"HTTPS://example.com", false},
      {"Http://example.com", false},
      {" https://example.com", false},
      {"ftp://example.com", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(opener_url_allowed(url, false), allowed) << url;
  // Naming an application refuses even a URL that the table accepts.
  EXPECT_FALSE(opener_url_allowed("https://example.com", true));
}

TEST(Glob, WholeTextMatch) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("ma?n", "main"));
  // The stars take "b" and "d" here; with a final f there is nothing left to match it. A star may
  // also take nothing, so "**" matches the empty text.
  EXPECT_TRUE(glob_match("a*c*e", "abcde"));
  EXPECT_FALSE(glob_match("a*c*f", "abcde"));
  EXPECT_TRUE(glob_match("**", ""));
}

}  // namespace
}  // namespace tarvo::shell::policy
