/*
 * Answers named window and webview functions with JSON, or with a failure when the name is
 * unknown. window_function looks the name up in a constant table and runs the entry on a
 * WindowCall, while webview_function compares names one after another. Both refuse a label that is
 * not the main window's before they look at the name. GTK measures in logical units, so positions
 * and sizes are multiplied by an integer scale factor on the way out, and a point passed in is
 * divided by it.
 */
#include "shell/builtins.h"
#include "shell/policy/config.h"
#include "shell/shell.h"

namespace tarvo::shell {

namespace {

// Neither this nor size() converts anything: callers pass values already multiplied by the scale.
Json position(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json size(int width, int height) { return Json{{"width", width}, {"height", height}}; }

// Uses the monitor's own scale factor, not the window's: a 1920 x 1080 geometry at scale 2 is
// reported as 3840 x 2160. A null monitor becomes JSON null, so callers can pass on a lookup that
// found nothing.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return Json(nullptr);
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // GDK may know no model for a monitor; the name is then null, not an empty string.
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", size(geometry.width * scale, geometry.height * scale)},
              {"position", position(geometry.x * scale, geometry.y * scale)},
              {"workArea",
               {{"position", position(work.x * scale, work.y * scale)},
                {"size", size(work.width * scale, work.height * scale)}}},
              {"scaleFactor", static_cast<double>(scale)}};
}

GdkDisplay* display_of(GtkWindow* window) { return gtk_widget_get_display(GTK_WIDGET(window)); }

// Before the window is realized it has no GDK window; the state is then empty and each flag tested
// on it reads as false.
GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// Only a string label that differs from the main window's counts. Arguments that are no object, or
// whose label is missing or not a string, mean the main window. The tests go in this order so that
// the label is read only once it is known to be there.
bool names_other_window(const Json& args) {
  return args.is_object() && args.contains("label") && args["label"].is_string() &&
         args["label"].get<std::string>() != policy::kMainWindow.label;
}


// What a window function reads: the window, its web view and the call's
// arguments.
struct WindowCall {
  GtkWindow* window;
  WebKitWebView* view;
  // A reference to the caller's arguments, so a WindowCall must not be kept after the call.
  const Json& args;
  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }
  // Null until the window is realized; users of it have to check.
  GdkWindow* gdk() const { return gtk_widget_get_window(GTK_WIDGET(window)); }
};

using WindowFunction = Result<Json> (*)(const WindowCall&);

// The frame includes the window manager's decorations, unlike inner_size. The rectangle starts at
// zero, and that is the answer while there is no GDK window.
Json frame_extents(const WindowCall& c, bool want_size) {
  GdkRectangle frame{};
  if (GdkWindow* gdk = c.gdk()) gdk_window_get_frame_extents(gdk, &frame);
  const int s = c.scale();
  return want_size ? size(frame.width * s, frame.height * s) : position(frame.x * s, frame.y * s);
}

Json monitors(const WindowCall& c) {
  Json list = Json::array();
  GdkDisplay* display = display_of(c.window);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  }
  return list;
}

// Takes a point in scaled pixels and compares it in logical units with each monitor's geometry. A
// point outside them all gives null, not a failure.
Result<Json> monitor_from_point(const WindowCall& c) {
  const Json& args = c.args;
  if (!args.is_object() || !args.contains("x") || !args.contains("y") || !args["x"].is_number() ||
      !args["y"].is_number()) {
    return fail("missing required key x");
  }
  const int scale = c.scale();
  // Division in double keeps fractions: at scale 2, x = 3839 becomes 1919.5 and still lies on a
  // monitor covering 0 to 1920.
  const double x = args["x"].get<double>() / scale, y = args["y"].get<double>() / scale;
  GdkDisplay* display = display_of(c.window);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g{};
    gdk_monitor_get_geometry(monitor, &g);
    // The right and bottom edges are excluded, so neighbours never both match: x = 1920 belongs to
    // the monitor that starts there, not to the one that ends there.
    if (x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height) return monitor_json(monitor);
  }
  return Json(nullptr);
}

// Dark when either the preference is set or the theme's name ends in "-dark", as "Adwaita-dark"
// does; the suffix is case-sensitive.
Json theme(const WindowCall&) {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  const bool dark = prefer_dark || (name && g_str_has_suffix(name, "-dark"));
  // g_object_get hands over a copy of the string, which is freed here; g_free accepts null.
  g_free(name);
  return Json(dark ? "dark" : "light");
}

// Leaves a window that cannot be resized as it is, and still answers null. Maximizing is a request
// to the window manager, so is_maximized may give the old state right afterwards.
Json toggle_maximize(const WindowCall& c) {
  if (gtk_window_get_resizable(c.window)) {
    if (gtk_window_is_maximized(c.window)) {
      gtk_window_unmaximize(c.window);
    } else {
      gtk_window_maximize(c.window);
    }
  }
  return Json(nullptr);
}

// gboolean is an integer type; without the cast the page would get 1 or 0 instead of true or
// false.
Json flag(gboolean value) { return Json(static_cast<bool>(value)); }

// The window functions by name.
const std::pair<std::string_view, WindowFunction> kWindowFunctions[] = {
    {"get_all_windows", [](const WindowCall&) -> Result<Json> { return Json::array({policy::kMainWindow.label}); }},
    {"scale_factor", [](const WindowCall& c) -> Result<Json> { return Json(static_cast<double>(c.scale())); }},
    {"inner_position",
     [](const WindowCall& c) -> Result<Json> {
       int x = 0, y = 0;
       // The origin is in root window coordinates, and stays 0, 0 while the view has no GDK
       // window.
       if (GdkWindow* content = gtk_widget_get_window(GTK_WIDGET(c.view))) gdk_window_get_origin(content, &x, &y);
       return position(x * c.scale(), y * c.scale());
     }},
    {"outer_position", [](const WindowCall& c) -> Result<Json> { return frame_extents(c, false); }},
    {"inner_size",
     [](const WindowCall& c) -> Result<Json> {
       // Measures the web view, not the window, so decorations are left out.
       GtkAllocation a{};
       gtk_widget_get_allocation(GTK_WIDGET(c.view), &a);
       return size(a.width * c.scale(), a.height * c.scale());
     }},
    {"outer_size", [](const WindowCall& c) -> Result<Json> { return frame_extents(c, true); }},
    {"is_fullscreen",
     [](const WindowCall& c) -> Result<Json> {
       return Json((window_state(c.window) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
     }},
    {"is_minimized",
     [](const WindowCall& c) -> Result<Json> {
       return Json((window_state(c.window) & GDK_WINDOW_STATE_ICONIFIED) != 0);
     }},
    {"is_maximized", [](const WindowCall& c) -> Result<Json> { return flag(gtk_window_is_maximized(c.window)); }},
    {"is_focused", [](const WindowCall& c) -> Result<Json> { return flag(gtk_window_is_active(c.window)); }},
    {"is_decorated", [](const WindowCall& c) -> Result<Json> { return flag(gtk_window_get_decorated(c.window)); }},
    {"is_resizable", [](const WindowCall& c) -> Result<Json> { return flag(gtk_window_get_resizable(c.window)); }},
    {"is_maximizable", [](const WindowCall& c) -> Result<Json> { return flag(gtk_window_get_resizable(c.window)); }},
    {"is_minimizable", [](const WindowCall&) -> Result<Json> { return Json(true); }},
    {"is_closable", [](const WindowCall& c) -> Result<Json> { return flag(gtk_window_get_deletable(c.window)); }},
    {"is_visible",
     [](const WindowCall& c) -> Result<Json> { return flag(gtk_widget_is_visible(GTK_WIDGET(c.window))); }},
    {"is_enabled",
     [](const WindowCall& c) -> Result<Json> { return flag(gtk_widget_is_sensitive(GTK_WIDGET(c.window))); }},
    {"title",
     [](const WindowCall& c) -> Result<Json> {
       // GTK gives null for a title never set; the answer is then an empty string.
       const char* title = gtk_window_get_title(c.window);
       return Json(title ? title : "");
     }},
    {"current_monitor",
     [](const WindowCall& c) -> Result<Json> {
       GdkWindow* gdk = c.gdk();
       return gdk ? monitor_json(gdk_display_get_monitor_at_window(display_of(c.window), gdk)) : Json(nullptr);
     }},
    {"primary_monitor",
     [](const WindowCall& c) -> Result<Json> {
       GdkDisplay* display = display_of(c.window);
       GdkMonitor* primary = gdk_display_get_primary_monitor(display);
       // A display may name no primary monitor; the first one stands in. With no monitors at all
       // the pointer stays null and the answer is null.
       if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
       return monitor_json(primary);
     }},
    {"monitor_from_point", monitor_from_point},
    {"available_monitors", [](const WindowCall& c) -> Result<Json> { return monitors(c); }},
    {"cursor_position",
     [](const WindowCall& c) -> Result<Json> {
       GdkSeat* seat = gdk_display_get_default_seat(display_of(c.window));
       GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
       int x = 0, y = 0;
       // Without a seat or pointer the answer is 0, 0, not a failure.
       if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
       return position(x * c.scale(), y * c.scale());
     }},
    {"theme", [](const WindowCall& c) -> Result<Json> { return theme(c); }},
    {"is_always_on_top", [](const WindowCall&) -> Result<Json> { return Json(false); }},
    // An Android activity and an iOS scene do not exist on a desktop.
    {"activity_name", [](const WindowCall&) -> Result<Json> { return Json(nullptr); }},
    {"scene_identifier", [](const WindowCall&) -> Result<Json> { return Json(nullptr); }},
    {"internal_toggle_maximize", [](const WindowCall& c) -> Result<Json> { return toggle_maximize(c); }},
};

}  // namespace

Result<Json> window_function(Shell& shell, std::string_view function, const Json& args) {
  if (names_other_window(args)) return fail("window not found");
  for (const auto& [name, run] : kWindowFunctions) {
    // Names must match exactly. The temporary WindowCall lives until run returns, which covers its
    // reference to args.
    if (name == function) return run(WindowCall{shell.window(), shell.view(), args});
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
  // The allocation's origin is relative to the surrounding GDK window, so this is a place inside
  // the window, whereas inner_position gives one on the screen.
  if (function == "webview_position") return position(a.x * scale, a.y * scale);
  if (function == "webview_size") return size(a.width * scale, a.height * scale);
  if (function == "internal_toggle_devtools") {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(shell.view());
    // An inspector in its own window is not attached but does have a web view, so both tests are
    // needed to tell an open one from a closed one.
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
