/*
 * Turns the page's filter list into names and glob patterns, skipping malformed parts instead of
 * failing, so bad input gives fewer filters or none.
 */
#include "shell/policy/chooser_filters.h"

namespace tarvo::shell::policy {

std::vector<ChooserFilter> chooser_filters(const Json& options) {
  std::vector<ChooserFilter> filters;
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) return filters;
  for (const auto& filter : options["filters"]) {
    if (!filter.is_object()) continue;
    const bool named = filter.contains("name") && filter["name"].is_string();
    ChooserFilter read{named ? filter["name"].get<std::string>() : std::string(), {}};
    if (filter.contains("extensions") && filter["extensions"].is_array()) {
      for (const auto& ext : filter["extensions"]) {
        if (!ext.is_string()) continue;
        const auto& text = ext.get_ref<const std::string&>();
        // The extension "md" becomes "*.md", while "*" stays as it is, because "*.*" would miss
        // names without a dot.
        read.patterns.push_back(text == "*" ? "*" : "*." + text);
      }
    }
    filters.push_back(std::move(read));
  }
  return filters;
}

}  // namespace tarvo::shell::policy
