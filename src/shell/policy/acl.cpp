/*
 * Decides whether a call from a web view may run, judging by the command name and by the page and
 * window it comes from. A bare name from one of our own pages gets the registry verdict; other
 * names are looked up in a fixed grant, and then page kind and window label must match, with
 * refusal as the result of each failed step. One glob matcher serves both the window pattern and
 * the opener's URL patterns. Nothing here keeps state. decide never sees a URL, so
 * opener_url_allowed is a separate check.
 */
#include "shell/policy/acl.h"

#include <algorithm>
#include <array>

namespace tarvo::shell::policy {

namespace {

constexpr std::string_view kMainLabel = "main";
constexpr uint32_t kOpenerScope = 1;

// The capability's grant, resolved: core:default (app, event, image, menu,
// path, resources, tray, webview, window), dialog open/save and the opener's
// open_url.
constexpr std::string_view kGranted[] = {
    // core:app:default
    "plugin:app|version", "plugin:app|name", "plugin:app|deskrun_version", "plugin:app|identifier",
    "plugin:app|bundle_type", "plugin:app|register_listener", "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    // core:event:default
    "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
    // core:image:default
    "plugin:image|new", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba",
    "plugin:image|size",
    // core:menu:default
    "plugin:menu|new", "plugin:menu|append", "plugin:menu|prepend", "plugin:menu|insert", "plugin:menu|remove",
    "plugin:menu|remove_at", "plugin:menu|items", "plugin:menu|get", "plugin:menu|popup",
    "plugin:menu|create_default", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_window_menu",
    "plugin:menu|text", "plugin:menu|set_text", "plugin:menu|is_enabled", "plugin:menu|set_enabled",
    "plugin:menu|set_accelerator", "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|is_checked", "plugin:menu|set_checked",
    "plugin:menu|set_icon",
    // core:path:default
    "plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|normalize", "plugin:path|join",
    "plugin:path|dirname", "plugin:path|extname", "plugin:path|basename", "plugin:path|is_absolute",
    // core:resources:default
    "plugin:resources|close",
    // core:tray:default
    "plugin:tray|new", "plugin:tray|get_by_id", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_menu", "plugin:tray|set_tooltip", "plugin:tray|set_title", "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path", "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_show_menu_on_left_click",
    // core:webview:default
    "plugin:webview|get_all_webviews", "plugin:webview|webview_position", "plugin:webview|webview_size",
    "plugin:webview|internal_toggle_devtools",
    // core:window:default
    "plugin:window|get_all_windows", "plugin:window|scale_factor", "plugin:window|inner_position",
    "plugin:window|outer_position", "plugin:window|inner_size", "plugin:window|outer_size",
    "plugin:window|is_fullscreen", "plugin:window|is_minimized", "plugin:window|is_maximized",
    "plugin:window|is_focused", "plugin:window|is_decorated", "plugin:window|is_resizable",
    "plugin:window|is_maximizable", "plugin:window|is_minimizable", "plugin:window|is_closable",
    "plugin:window|is_visible", "plugin:window|is_enabled", "plugin:window|title", "plugin:window|current_monitor",
    "plugin:window|primary_monitor", "plugin:window|monitor_from_point", "plugin:window|available_monitors",
    "plugin:window|cursor_position", "plugin:window|theme", "plugin:window|is_always_on_top",
    "plugin:window|activity_name", "plugin:window|scene_identifier", "plugin:window|internal_toggle_maximize",
    // dialog:allow-open, dialog:allow-save, opener:allow-open-url
    "plugin:dialog|open", "plugin:dialog|save", "plugin:opener|open_url",
};
// Adding or dropping a name stops the build until this number is changed too.
static_assert(std::size(kGranted) == 95);

// One allowed entry per granted name: our own pages, window "main", no web
// view pattern; open_url also carries its command scope.
struct AllowedEntry {
  PageKind context;
  std::string_view window_pattern;
  std::optional<uint32_t> scope;
};

// Compares the whole name exactly, letter case included. The scan is linear, so the list needs no
// sorted order.
std::optional<AllowedEntry> allowed_entry(std::string_view name) {
  if (std::find(std::begin(kGranted), std::end(kGranted), name) == std::end(kGranted)) return std::nullopt;
  AllowedEntry entry{PageKind::own, kMainLabel, std::nullopt};
  // The only entry that carries a scope; decide passes the number back and compares no URL itself.
  if (name == "plugin:opener|open_url") entry.scope = kOpenerScope;
  return entry;
}

constexpr std::string_view kOpenerAllowedUrls[] = {"https://**", "http://**"};

}  // namespace

// Both parts of the result are views into the caller's text and stay valid only as long as that
// text does.
std::optional<BuiltinName> parse_builtin(std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  auto rest = name.substr(kPrefix.size());
  auto bar = rest.find('|');
  // A name without a bar still parses, with an empty function: "plugin:window" gives {"window",
  // ""}.
  if (bar == std::string_view::npos) return BuiltinName{rest, {}};
  // Only the first bar separates, so "plugin:a|b|c" gives {"a", "b|c"}.
  return BuiltinName{rest.substr(0, bar), rest.substr(bar + 1)};
}

Decision decide(std::string_view name, const CallOrigin& origin) {
  const bool builtin = name.starts_with("plugin:");
  // Our own commands stand outside the grant: no manifest names them.
  if (!builtin && origin.page == PageKind::own) return {Verdict::registry, std::nullopt};
  auto entry = allowed_entry(name);
  // A bare name from a foreign page also ends here, since the grant holds only "plugin:" names.
  // The empty braces take Decision's defaults, whose verdict is refused.
  if (!entry || entry->context != origin.page) return {};
  // The pattern "main" has no wildcard, so this amounts to an exact comparison. The web view's own
  // label plays no part.
  if (!glob_match(entry->window_pattern, origin.window_label)) return {};
  return {Verdict::admitted, entry->scope};
}

// The span points at a constant with static storage, so callers may keep it.
std::span<const std::string_view> granted_functions() { return kGranted; }

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one backtrack point.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // Tested before the literal case, so a star in the pattern is a wildcard even when the text
    // has a star at that place. The run first matches nothing: star remembers the pattern position
    // after it, mark the text position where it ends.
    if (p < pattern.size() && pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      star = p;
      mark = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last star swallow one more character and retries from there. With "a*c" on
      // "abcc", the star first takes "b", then "bc" when text is left over after the first "c",
      // and the second "c" completes the match.
      p = star;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so anything but stars left in the pattern is a mismatch: "ab*" matches
  // "ab", "ab?" does not.
  return p == pattern.size();
}

bool opener_url_allowed(std::string_view url, bool names_application) {
  // Comes before the patterns, so a named application is refused whatever the URL is.
  if (names_application) return false;
  return std::any_of(std::begin(kOpenerAllowedUrls), std::end(kOpenerAllowedUrls),
                     [&](std::string_view pattern) { return glob_match(pattern, url); });
}

std::string not_allowed_text(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

std::string plugin_not_found_text(std::string_view facility) {
  return "plugin " + std::string(facility) + " not found";
}

std::string url_not_allowed_text(std::string_view url) { return "Not allowed to open url " + std::string(url); }

}  // namespace tarvo::shell::policy
