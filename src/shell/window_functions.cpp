#include "shell/builtins.h"
#include "shell/policy/config.h"
#include "shell/shell.h"

namespace tarvo::shell {

namespace {

Json position(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json size(int width, int height) { return Json{{"width", width}, {"height", height}}; }

Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return Json(nullptr);
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", size(geometry.width * scale, geometry.height * scale)},
              {"position", position(geometry.x * scale, geometry.y * scale)},
              {"workArea",
               {{"position", position(work.x * scale, work.y * scale)},
                {"size", size(work.width * scale, work.height * scale)}}},
              {"scaleFactor", static_cast<double>(scale)}};
}

GdkDisplay* display_of(GtkWindow* window) { return gtk_widget_get_display(GTK_WIDGET(window)); }

GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

bool names_other_window(const Json& args) {
  return args.is_object() && args.contains("label") && args["label"].is_string() &&
         args["label"].get<std::string>() != policy::kMainWindow.label;
}

}  // namespace

Result<Json> window_function(Shell& shell, std::string_view function, const Json& args) {
  if (names_other_window(args)) return fail("window not found");
  GtkWindow* window = shell.window();
  GtkWidget* widget = GTK_WIDGET(window);
  const int scale = gtk_widget_get_scale_factor(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);

  if (function == "get_all_windows") return Json::array({policy::kMainWindow.label});
  if (function == "scale_factor") return Json(static_cast<double>(scale));
  if (function == "inner_position") {
    int x = 0, y = 0;
    if (GdkWindow* content = gtk_widget_get_window(GTK_WIDGET(shell.view()))) gdk_window_get_origin(content, &x, &y);
    return position(x * scale, y * scale);
  }
  if (function == "outer_position") {
    GdkRectangle frame{};
    if (gdk) gdk_window_get_frame_extents(gdk, &frame);
    return position(frame.x * scale, frame.y * scale);
  }
  if (function == "inner_size") {
    GtkAllocation a{};
    gtk_widget_get_allocation(GTK_WIDGET(shell.view()), &a);
    return size(a.width * scale, a.height * scale);
  }
  if (function == "outer_size") {
    GdkRectangle frame{};
    if (gdk) gdk_window_get_frame_extents(gdk, &frame);
    return size(frame.width * scale, frame.height * scale);
  }
  if (function == "is_fullscreen") return Json((window_state(window) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (function == "is_minimized") return Json((window_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (function == "is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(window)));
  if (function == "is_focused") return Json(static_cast<bool>(gtk_window_is_active(window)));
  if (function == "is_decorated") return Json(static_cast<bool>(gtk_window_get_decorated(window)));
  if (function == "is_resizable" || function == "is_maximizable") {
    return Json(static_cast<bool>(gtk_window_get_resizable(window)));
  }
  if (function == "is_minimizable") return Json(true);
  if (function == "is_closable") return Json(static_cast<bool>(gtk_window_get_deletable(window)));
  if (function == "is_visible") return Json(static_cast<bool>(gtk_widget_is_visible(widget)));
  if (function == "is_enabled") return Json(static_cast<bool>(gtk_widget_is_sensitive(widget)));
  if (function == "title") {
    const char* title = gtk_window_get_title(window);
    return Json(title ? title : "");
  }
  if (function == "current_monitor") {
    return gdk ? monitor_json(gdk_display_get_monitor_at_window(display_of(window), gdk)) : Json(nullptr);
  }
  if (function == "primary_monitor") {
    GdkDisplay* display = display_of(window);
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    return monitor_json(primary);
  }
  if (function == "monitor_from_point") {
    if (!args.is_object() || !args.contains("x") || !args.contains("y") || !args["x"].is_number() ||
        !args["y"].is_number()) {
      return fail("missing required key x");
    }
    const double x = args["x"].get<double>() / scale, y = args["y"].get<double>() / scale;
    GdkDisplay* display = display_of(window);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle g{};
      gdk_monitor_get_geometry(monitor, &g);
      if (x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height) return monitor_json(monitor);
    }
    return Json(nullptr);
  }
  if (function == "available_monitors") {
    Json list = Json::array();
    GdkDisplay* display = display_of(window);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return list;
  }
  if (function == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(display_of(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return position(x * scale, y * scale);
  }
  if (function == "theme") {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    bool dark = prefer_dark || (theme && g_str_has_suffix(theme, "-dark"));
    g_free(theme);
    return Json(dark ? "dark" : "light");
  }
  if (function == "is_always_on_top") return Json(false);
  // An Android activity and an iOS scene do not exist on a desktop.
  if (function == "activity_name" || function == "scene_identifier") return Json(nullptr);
  if (function == "internal_toggle_maximize") {
    if (gtk_window_get_resizable(window)) {
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
    }
    return Json(nullptr);
  }
  return fail("unknown function " + std::string(function));
}

Result<Json> webview_function(Shell& shell, std::string_view function, const Json& args) {
  if (names_other_window(args)) return fail("webview not found");
  GtkWidget* view = GTK_WIDGET(shell.view());
  const int scale = gtk_widget_get_scale_factor(view);
  GtkAllocation a{};
  gtk_widget_get_allocation(view, &a);
  if (function == "get_all_webviews") {
    return Json::array({Json{{"label", policy::kMainWindow.label}, {"windowLabel", policy::kMainWindow.label}}});
  }
  if (function == "webview_position") return position(a.x * scale, a.y * scale);
  if (function == "webview_size") return size(a.width * scale, a.height * scale);
  if (function == "internal_toggle_devtools") {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(shell.view());
    if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return Json(nullptr);
  }
  return fail("unknown function " + std::string(function));
}

}  // namespace tarvo::shell
