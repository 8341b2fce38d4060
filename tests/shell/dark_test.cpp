/*
 * Checks when the desktop counts as dark, one row for each combination of theme variable, theme
 * name, dark setting and colour scheme.
 */
#include "shell/policy/dark.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace tarvo::shell::policy {
namespace {

TEST(DesktopDark, FromTheVariableTheThemeOrTheColourScheme) {
  struct Case {
    std::optional<std::string_view> gtk_theme;
    std::string_view theme_name;
    bool prefer_dark_setting;
    std::string_view color_scheme;
    bool dark;
  };
  // A set variable decides alone, by a ":dark" or "-dark" ending. With nullopt, for a variable
  // that is not set, any one of the other three is enough: a -dark theme name, the setting, or
  // exactly prefer-dark; prefer-light and default both leave it light.
  const Case cases[] = {
      {std::nullopt, "", false, "", false},
      {"Adwaita:dark", "", false, "", true},
      {"Adwaita-dark", "", false, "", true},
      {"Adwaita", "", false, "", false},
      // The variable is the user's explicit choice: light over a dark desktop.
      {"Adwaita", "", true, "prefer-dark", false},
      {std::nullopt, "Adwaita-dark", false, "", true},
      {std::nullopt, "Adwaita", false, "", false},
      {std::nullopt, "", true, "", true},
      {std::nullopt, "", false, "prefer-dark", true},
      {std::nullopt, "", false, "prefer-light", false},
      {std::nullopt, "", false, "default", false},
  };
  for (const auto& c : cases) {
    const DesktopTheme desktop{c.gtk_theme, c.theme_name, c.prefer_dark_setting, c.color_scheme};
    EXPECT_EQ(desktop_prefers_dark(desktop), c.dark)
        << (c.gtk_theme ? *c.gtk_theme : "(no GTK_THEME)") << " " << c.theme_name << " " << c.color_scheme;
  }
}

}  // namespace
}  // namespace tarvo::shell::policy
