// Text shown from a child's output without control characters: C0 controls
// but the line feed (and TAB when kept), DEL and the C1 controls U+0080 to
// U+009F are dropped. Carriage returns and escapes go; the printable rest of
// an escape sequence stays.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::provider_accounts {

std::string without_controls(std::string_view utf8, bool keep_tab);

}  // namespace tarvo::provider_accounts
