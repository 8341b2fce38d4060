/*
 * Combines what the probes say about the RTK program with what the disk says about the agent's
 * extension. rtk_status looks for the binary, asks it and winget for their versions and, when
 * there is an extension path, passes its status on to read_rtk_ownership. That function sets the
 * ownership flags by testing the stored record against the current files.
 */
#include "optional_integrations/rtk_status.h"

#include "optional_integrations/agent_folder.h"
#include "optional_integrations/limits.h"
#include "optional_integrations/probes.h"
#include "optional_integrations/rtk_state.h"
#include "optional_integrations/state_files.h"
#include "support/env.h"
#include "support/fs.h"

namespace tarvo::optional_integrations {

namespace {

// The link is followed, as WinGet's Links folder may hold a symbolic link to the real program.
std::optional<stdfs::path> winget_link() {
  const auto local = env::path("LOCALAPPDATA");
  if (!local) return std::nullopt;
  stdfs::path link = *local / "Microsoft" / "WinGet" / "Links" / "rtk.exe";
  if (!fs::is_file(link, fs::Links::follow)) return std::nullopt;
  return link;
}

}  // namespace

void read_rtk_ownership(const stdfs::path& extension, RtkStatus& status) {
  status.vund_configured = is_rtk_vund_extension(extension);
  const RtkStatePaths paths = rtk_vund_state_paths(extension);
  const bool state_exists = fs::exists(paths.state, fs::Links::refuse);
  const bool backup_exists = fs::exists(paths.backup, fs::Links::refuse);
  const auto state = read_rtk_vund_state(extension);
  // Without an accepted record, a leftover state file or backup is a conflict; with neither on
  // disk all the ownership flags stay false.
  if (!state) {
    status.vund_state_conflict = state_exists || backup_exists;
    return;
  }
  if (state->status == "managed") {
    // A record without a managed hash fails here, since hash_matches refuses null, and so ends as
    // a conflict below.
    status.vund_managed_by_tarvo =
        rtk_original_backup_valid(extension, *state) && hash_matches(extension, state->managed_sha256);
  } else if (state->status == "partial") {
    status.vund_partial_recovery =
        rtk_original_backup_valid(extension, *state) && rtk_partial_snapshot_matches(extension, *state);
  } else if (state->status == "preparing") {
    status.vund_setup_pending = rtk_original_snapshot_matches(extension, *state);
  }
  // A record whose own check failed is a conflict: status "managed" with `rtk.ts` edited since
  // gives a different hash, so no flag is set and this becomes true.
  if (state_exists) {
    status.vund_state_conflict =
        !status.vund_managed_by_tarvo && !status.vund_partial_recovery && !status.vund_setup_pending;
  }
}

RtkStatus rtk_status() {
  RtkStatus status;
  const auto on_path = find_binary_on_path("rtk");
  const auto winget = winget_link();
  const std::optional<stdfs::path> program = on_path ? on_path : winget;
  std::optional<std::string> answer;
  if (program) answer = command_output({program->string(), "--version"}, probe_limit(2));
  status.winget_available = command_output({"winget", "--version"}, probe_limit(2)).has_value();
  if (answer) status.version = first_version(*answer);
  if (const auto extension = rtk_extension_path()) {
    status.vund_supported = true;
    status.vund_extension_path = extension;
    read_rtk_ownership(*extension, status);
  }
  status.binary_path = program;
  // A program found only through the WinGet link still fills the path and version, but does not
  // count as being on PATH.
  status.on_current_path = on_path.has_value() && answer.has_value();
  return status;
}

}  // namespace tarvo::optional_integrations
