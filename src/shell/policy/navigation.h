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

// What a log line says of a refused address: its scheme, host, port and
// path, never its user name, password, query or fragment, which may carry
// a token; the scheme alone for an address with no host ("data:"), since
// the rest of it is the content.
std::string address_for_log(std::string_view url);

}  // namespace tarvo::shell::policy
