#include "checkpoints/safe_path.h"

#include <vector>

#include "checkpoints/messages.h"

namespace tarvo::checkpoints {

Result<std::string> safe_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return fail(std::string(kInvalidPath));
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") return fail(std::string(kPathOutsideProject));
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty()) return fail(std::string(kPathOutsideProject));
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

}  // namespace tarvo::checkpoints
