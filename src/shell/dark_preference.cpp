#include <gio/gio.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "shell/policy/dark.h"
#include "shell/shell.h"

namespace tarvo::shell {
namespace {

// GNOME's colour-scheme preference, "" where the schema or key is missing
// (the settings backend is read only when the schema is installed, so a
// desktop without it stays quiet).
std::string gnome_color_scheme() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return {};
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return {};
  std::string value;
  if (g_settings_schema_has_key(schema, "color-scheme")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar* text = g_settings_get_string(settings, "color-scheme");
    value = text ? text : "";
    g_free(text);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return value;
}

}  // namespace

void follow_desktop_dark_preference() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  const std::string theme_name = name ? name : "";
  g_free(name);
  const char* variable = g_getenv("GTK_THEME");
  // GTK_THEME decides alone, so the desktop's settings are not read then.
  const std::string scheme = variable ? std::string() : gnome_color_scheme();
  policy::DesktopTheme desktop{.gtk_theme = variable ? std::optional<std::string_view>(variable) : std::nullopt,
                               .theme_name = theme_name,
                               .prefer_dark_setting = prefer_dark != FALSE,
                               .color_scheme = scheme};
  g_object_set(settings, "gtk-application-prefer-dark-theme", policy::desktop_prefers_dark(desktop) ? TRUE : FALSE,
               nullptr);
}

}  // namespace tarvo::shell
