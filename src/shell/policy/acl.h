// Access control of the window's calls.
//
// Every call from a web view is checked here before any handler runs. The
// system's own commands (bare names) are answered for our own pages only;
// built-in functions ("plugin:<facility>|<function>") need a grant entry
// for the calling window "main" showing our own pages. The grant is fixed
// at build time: the 95 functions of the window's one capability.
//
//   auto d = decide("plugin:window|inner_size", {"main", "main", PageKind::own});
//   if (d.verdict == Verdict::refused) reply(not_allowed_text(name));
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvo::shell::policy {

enum class PageKind { own, other };

struct CallOrigin {
  std::string_view window_label;
  std::string_view webview_label;
  PageKind page = PageKind::other;
};

enum class Verdict {
  registry,  // one of the system's own commands from our own pages
  admitted,  // a granted built-in function
  refused,
};

struct Decision {
  Verdict verdict = Verdict::refused;
  std::optional<uint32_t> scope;  // the command scope of an admitted entry
};

Decision decide(std::string_view name, const CallOrigin& origin);

struct BuiltinName {
  std::string_view facility;
  std::string_view function;
};
// "plugin:window|inner_size" -> {"window", "inner_size"}; nullopt for any
// other name.
std::optional<BuiltinName> parse_builtin(std::string_view name);

// The 95 granted wire names, in the order of the granted sets.
std::span<const std::string_view> granted_functions();

// The opener's command scope: only whole-URL matches of "https://**" and
// "http://**" (letter case counts), and never with a named application.
bool opener_url_allowed(std::string_view url, bool names_application);

// Glob over a whole text: "*" and "**" match any run of characters, "?" one.
bool glob_match(std::string_view pattern, std::string_view text);

std::string not_allowed_text(std::string_view name);
std::string plugin_not_found_text(std::string_view facility);
std::string url_not_allowed_text(std::string_view url);

}  // namespace tarvo::shell::policy
