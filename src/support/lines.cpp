/*
 * Cuts a text into views at its line feeds; the views point into the caller's buffer, so that
 * buffer must outlive them.
 */
#include "support/lines.h"

namespace tarvo::text {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // A start equal to the size still gets a pass, which yields the empty last line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace tarvo::text
