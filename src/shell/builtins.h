// The facilities behind the granted built-in functions.
#pragma once

#include <string_view>

#include "shell/policy/acl.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::shell {

class Shell;
class Reply;

// Read-only window queries and internal_toggle_maximize.
Result<Json> window_function(Shell& shell, std::string_view function, const Json& args);
// Web view queries and internal_toggle_devtools.
Result<Json> webview_function(Shell& shell, std::string_view function, const Json& args);
// The file choosers ("open", "save"); answered when the user closes them.
void dialog_function(Shell& shell, std::string_view function, const Json& args, const Reply& reply);
// open_url through the desktop's default handler, within the opener scope.
void opener_function(Shell& shell, std::string_view function, const Json& args, const policy::Decision& decision,
                     const Reply& reply);

}  // namespace tarvo::shell
