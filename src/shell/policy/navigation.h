// The navigation guard: the web view may go anywhere but to local files, and
// its main frame shows only our own pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::shell::policy {

// The scheme of an absolute URL, lower-cased the way a URL parser gives it
// (leading/trailing C0 controls and spaces cut, tabs and newlines ignored);
// nullopt when the text has no valid scheme.
std::optional<std::string> url_scheme(std::string_view url);

// False only when the target's scheme is "file", in any letter case.
bool navigation_allowed(std::string_view url);

// Whether `url` is one of our own pages: the app origin or a path beneath
// it, as WebKit gives a loaded address.
bool is_own_page(std::string_view url);

}  // namespace tarvo::shell::policy
