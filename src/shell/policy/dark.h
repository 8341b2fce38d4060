// Whether the desktop asks for dark windows. GTK 3 applies a dark variant
// only when its own setting says so; the desktop says it in other ways too:
// a GTK_THEME of the form "Name:dark", a theme whose name ends in "-dark",
// or GNOME's colour-scheme preference "prefer-dark" (which GTK 3 does not
// read). The window turns the answer into GTK's setting, which WebKit hands
// to the page as prefers-color-scheme.
//
//   bool dark = desktop_prefers_dark({.gtk_theme = getenv("GTK_THEME"), ...});
#pragma once

#include <optional>
#include <string_view>

namespace tarvo::shell::policy {

struct DesktopTheme {
  // GTK_THEME, when set: the user's explicit choice, light included.
  std::optional<std::string_view> gtk_theme;
  // GTK's own settings.
  std::string_view theme_name;
  bool prefer_dark_setting = false;
  // GNOME's org.gnome.desktop.interface color-scheme ("" where there is none).
  std::string_view color_scheme;
};

bool desktop_prefers_dark(const DesktopTheme& desktop);

}  // namespace tarvo::shell::policy
