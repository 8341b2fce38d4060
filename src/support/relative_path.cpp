/*
 * Leaves splitting and checking to plain_relative, then either turns its fault into one of two
 * user texts or joins the returned names with single slashes.
 */
#include "support/relative_path.h"

#include "support/plain_path.h"

namespace tarvo {

Result<std::string> normalize_relative_path(std::string_view path) {
  const auto names = plain_relative(path, RelativeRule::tidied);
  if (!names) {
    const bool escapes = names.error() == PathFault::dot_dot || names.error() == PathFault::dot;
    return fail(escapes ? kRelativePathEscapes : kInvalidRelativePath);
  }
  std::string out;
  for (const auto& name : *names) {
    if (!out.empty()) out += '/';
    out += name;
  }
  return out;
}

}  // namespace tarvo
