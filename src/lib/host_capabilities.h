// get_host_capabilities: which host the front end runs in.
#pragma once

#include <span>
#include <string_view>

#include "registry/command.h"

namespace tarvo::host {

inline constexpr std::string_view kAppVersion = "0.9.43";
inline constexpr std::string_view kProductName = "Tarvo";

Json host_capabilities();
std::span<const Command> commands();

}  // namespace tarvo::host
