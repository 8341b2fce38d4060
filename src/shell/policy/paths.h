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

// Base folder numbers as the page names them.
enum class BaseFolder : int {
  audio = 1,
  cache,
  config,
  data,
  local_data,
  document,
  download,
  picture,
  public_share,
  video,
  resource,
  temp,
  app_config,
  app_data,
  app_local_data,
  app_cache,
  app_log,
  desktop,
  executable,
  font,
  home,
  runtime,
  templates,  // the last: 23
};

// The folder a number names; "unknown path" for one outside 1..23 or a
// folder this user has not set.
Result<std::string> base_directory(int number);

}  // namespace tarvo::shell::policy
