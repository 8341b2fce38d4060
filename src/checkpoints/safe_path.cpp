/*
 * Leaves the whole check to normalize_relative_path, adding no rule or message of its own.
 */
#include "checkpoints/safe_path.h"

#include "support/relative_path.h"

namespace tarvo::checkpoints {

Result<std::string> safe_relative_path(std::string_view path) { return normalize_relative_path(path); }

}  // namespace tarvo::checkpoints
