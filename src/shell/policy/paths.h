// The path functions granted to the page ("plugin:path|…"): base folders by
// number and plain path arithmetic on "/"-separated paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::shell::policy {

// The function's answer for its JSON arguments; `function` is the part
// after "plugin:path|".
Result<Json> path_function(std::string_view function, const Json& args);

// Base folder numbers as the page names them: 1 audio, 2 cache, 3 config,
// 4 data, 5 local data, 6 document, 7 download, 8 picture, 9 public,
// 10 video, 11 resource, 12 temp, 13 app config, 14 app data, 15 app local
// data, 16 app cache, 17 app log, 18 desktop, 19 executable, 20 font,
// 21 home, 22 runtime, 23 template.
Result<std::string> base_directory(int number);

}  // namespace tarvo::shell::policy
