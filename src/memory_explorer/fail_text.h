// The module's texts are views: one helper turns any of them into a failure.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo::memory_explorer {

inline std::unexpected<std::string> err(std::string_view text) { return fail(text); }

}  // namespace tarvo::memory_explorer
