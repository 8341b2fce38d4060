// What Tarvo knows about RTK: the program, its version, whether the agent's
// default profile can take its extension, and what the ownership record
// says about that extension, read from the disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "optional_integrations/probes.h"
#include "registry/record.h"
#include "support/json.h"

namespace tarvo::optional_integrations {

namespace stdfs = std::filesystem;

struct RtkStatus {
  bool supported = false;  // the managed installer exists only on Windows
  bool winget_available = false;
  std::optional<std::string> version{};
  std::optional<stdfs::path> binary_path{};
  bool on_current_path = false;
  bool vund_supported = false;
  std::optional<stdfs::path> vund_extension_path{};
  bool vund_configured = false;
  bool vund_managed_by_tarvo = false;
  bool vund_setup_pending = false;
  bool vund_partial_recovery = false;
  bool vund_state_conflict = false;
};
// The empty status is RtkStatus{}.
inline constexpr auto kRtkStatus = record<RtkStatus>(
    "RtkStatus", field("supported", &RtkStatus::supported), field("wingetAvailable", &RtkStatus::winget_available),
    field("version", &RtkStatus::version), field("binaryPath", &RtkStatus::binary_path, display_path),
    field("onCurrentPath", &RtkStatus::on_current_path), field("vundSupported", &RtkStatus::vund_supported),
    field("vundExtensionPath", &RtkStatus::vund_extension_path, display_path),
    field("vundConfigured", &RtkStatus::vund_configured),
    field("vundManagedByTarvo", &RtkStatus::vund_managed_by_tarvo),
    field("vundSetupPending", &RtkStatus::vund_setup_pending),
    field("vundPartialRecovery", &RtkStatus::vund_partial_recovery),
    field("vundStateConflict", &RtkStatus::vund_state_conflict));

// Never fails: every probe or file problem is false or null.
RtkStatus rtk_status();

// The ownership flags and `vundConfigured` of the extension at `extension`.
void read_rtk_ownership(const stdfs::path& extension, RtkStatus& status);

}  // namespace tarvo::optional_integrations
