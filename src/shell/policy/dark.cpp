#include "shell/policy/dark.h"

namespace tarvo::shell::policy {

bool desktop_prefers_dark(const DesktopTheme& desktop) {
  // GTK_THEME wins over every setting, as it does for GTK itself.
  if (desktop.gtk_theme) return desktop.gtk_theme->ends_with(":dark") || desktop.gtk_theme->ends_with("-dark");
  return desktop.prefer_dark_setting || desktop.theme_name.ends_with("-dark") || desktop.color_scheme == "prefer-dark";
}

}  // namespace tarvo::shell::policy
