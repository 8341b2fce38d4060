#include "support/relative_path.h"

#include <vector>

namespace tarvo {

Result<std::string> normalize_relative_path(std::string_view path) {
  // A NUL would cut the path short where it reaches the system or git, so
  // that "a/..\0x" passed here as a name and arrived as "a/..".
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) {
    return fail(kInvalidRelativePath);
  }
  std::vector<std::string_view> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") return fail(kRelativePathEscapes);
    if (!part.empty() && part != ".") names.push_back(part);
    start = end + 1;
  }
  if (names.empty()) return fail(kRelativePathEscapes);
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += '/';
    out += name;
  }
  return out;
}

}  // namespace tarvo
