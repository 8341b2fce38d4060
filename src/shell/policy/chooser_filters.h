// The file chooser's filters as the page sends them ({name, extensions}),
// read into the name and glob patterns GTK takes. What is not an object, or
// not text, is left out.
#pragma once

#include <string>
#include <vector>

#include "support/json.h"

namespace tarvo::shell::policy {

struct ChooserFilter {
  std::string name;
  std::vector<std::string> patterns;  // "*.md", or "*" for every file
};

std::vector<ChooserFilter> chooser_filters(const Json& options);

}  // namespace tarvo::shell::policy
