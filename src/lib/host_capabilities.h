// get_host_capabilities: which host the front end runs in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "registry/command.h"
#include "tarvo/version.h"

namespace tarvo::host {

// From project(VERSION) through the generated header.
inline constexpr std::string_view kAppVersion = version::kVersion;
inline constexpr std::string_view kProductName = version::kProductName;

// host_capabilities() fills this by position, so a reordering of the fields must be matched there.
struct HostCapabilities {
  std::string host;
  uint32_t contract_version = 0;
  std::string app_version;
  std::string platform;
};
// Sets the JSON key of each member: contract_version travels as contractVersion. Renaming a C++
// member can leave the keys as they are, while changing a text here changes what the front end
// receives.
inline constexpr auto kHostCapabilities = record<HostCapabilities>(
    "HostCapabilities", field("host", &HostCapabilities::host),
    field("contractVersion", &HostCapabilities::contract_version), field("appVersion", &HostCapabilities::app_version),
    field("platform", &HostCapabilities::platform));

HostCapabilities host_capabilities();
std::span<const Command> commands();

}  // namespace tarvo::host
