// get_host_capabilities: which host the front end runs in.
#pragma once

#include <span>
#include <string_view>

#include "registry/command.h"
#include "tarvo/version.h"

namespace tarvo::host {

// From project(VERSION) through the generated header.
inline constexpr std::string_view kAppVersion = version::kVersion;
inline constexpr std::string_view kProductName = version::kProductName;

Json host_capabilities();
std::span<const Command> commands();

}  // namespace tarvo::host
