// uv's status: where it lies, which version it reports and whether winget
// answers. The managed install exists only for Windows x64.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "optional_integrations/probes.h"
#include "registry/record.h"
#include "support/json.h"

namespace tarvo::optional_integrations {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kInstallUvWindowsOnly =
    "A instalação gerenciada do uv está disponível no Windows x64.";

struct UvStatus {
  bool supported = false;
  bool winget_available = false;
  std::optional<std::string> version{};
  std::optional<stdfs::path> binary_path{};
};
// The empty status is UvStatus{}.
inline constexpr auto kUvStatus = record<UvStatus>(
    "UvStatus", field("supported", &UvStatus::supported), field("wingetAvailable", &UvStatus::winget_available),
    field("version", &UvStatus::version), field("binaryPath", &UvStatus::binary_path, display_path));

// "uv" on PATH, else USERPROFILE/.local/bin/uv.exe, else
// LOCALAPPDATA/Programs/uv/uv.exe; its "--version" and winget's (2 s each).
UvStatus uv_status();

}  // namespace tarvo::optional_integrations
