// The ownership record of RTK's agent extension `rtk.ts`: a byte-exact
// backup of what the file held before Tarvo first ran RTK
// ("rtk.ts.tarvo-original", only when there was a file) and a state
// document with SHA-256 snapshots ("rtk.ts.tarvo-state.json"). The checks
// compare the snapshots with the disk; the restore undoes a connection and
// never touches a file that changed outside Tarvo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::optional_integrations {

namespace stdfs = std::filesystem;

struct RtkVundState {
  uint8_t version = 1;
  std::string status;  // "preparing", "partial" or "managed"
  bool original_present = false;
  std::optional<std::string> original_sha256{};
  std::optional<std::string> managed_sha256{};
  std::optional<bool> partial_present{};
  std::optional<std::string> partial_sha256{};
};
// The seven keys in their stored order, absent values as null.
inline constexpr auto kRtkVundState = record<RtkVundState>(
    "RtkVundState", field("version", &RtkVundState::version), field("status", &RtkVundState::status),
    field("originalPresent", &RtkVundState::original_present), field("originalSha256", &RtkVundState::original_sha256),
    field("managedSha256", &RtkVundState::managed_sha256), field("partialPresent", &RtkVundState::partial_present),
    field("partialSha256", &RtkVundState::partial_sha256));

struct RtkStatePaths {
  stdfs::path state;   // extension + ".tarvo-state.json"
  stdfs::path backup;  // extension + ".tarvo-original"
};
RtkStatePaths rtk_vund_state_paths(const stdfs::path& extension);

// The accepted record in `bytes`: strict JSON (a repeated key, a wrong type
// or a missing required key is unreadable), version 1, a known status.
std::optional<RtkVundState> parse_rtk_vund_state(std::string_view bytes);
std::optional<RtkVundState> read_rtk_vund_state(const stdfs::path& extension);

// Writes the record pretty-printed (no final line end) to a temporary
// sibling and renames it over the state file, so the old record stays
// whole until the new one replaces it.
Status write_rtk_vund_state(const stdfs::path& extension, const RtkVundState& state);

// Readable, and its text (ASCII lower-cased) holds "rtk" and "hook" or "rewrite".
bool is_rtk_vund_extension(const stdfs::path& path);
// The same test on bytes already read.
bool looks_like_rtk_extension(std::string_view bytes);

bool rtk_original_backup_valid(const stdfs::path& extension, const RtkVundState& state);
bool rtk_partial_snapshot_matches(const stdfs::path& extension, const RtkVundState& state);
bool rtk_original_snapshot_matches(const stdfs::path& extension, const RtkVundState& state);
// `rtk.ts` still matches the snapshot of the record's own status.
bool rtk_current_snapshot_matches(const stdfs::path& extension, const RtkVundState& state);

// Puts the original bytes back (or removes `rtk.ts` when there was none)
// and removes the backup and the state file. Every failure leaves the
// files as they are at that moment.
Status restore_rtk_vund_state(const stdfs::path& extension, const RtkVundState& state);

}  // namespace tarvo::optional_integrations
