/*
 * Finds the uv program in a fixed order of places, then asks it and winget for their versions.
 */
#include "optional_integrations/uv.h"

#include "optional_integrations/limits.h"
#include "optional_integrations/probes.h"
#include "support/env.h"
#include "support/fs.h"

namespace tarvo::optional_integrations {

namespace {

// Joins `parts` under the folder the variable names; an unset variable or a missing file gives
// nothing, so the caller moves on to its next place.
std::optional<stdfs::path> windows_place(const char* variable, std::initializer_list<const char*> parts) {
  const auto base = env::path(variable);
  if (!base) return std::nullopt;
  stdfs::path place = *base;
  for (const char* part : parts) place /= part;
  if (!fs::is_file(place, fs::Links::follow)) return std::nullopt;
  return place;
}

}  // namespace

UvStatus uv_status() {
  UvStatus status;
  status.binary_path = find_binary_on_path("uv");
  if (!status.binary_path) status.binary_path = windows_place("USERPROFILE", {".local", "bin", "uv.exe"});
  if (!status.binary_path) status.binary_path = windows_place("LOCALAPPDATA", {"Programs", "uv", "uv.exe"});
  if (status.binary_path) {
    // A binary that does not answer keeps its path in the status and only lacks a version.
    if (auto answer = command_output({status.binary_path->string(), "--version"}, probe_limit(2))) {
      status.version = first_version(*answer);
    }
  }
  status.winget_available = command_output({"winget", "--version"}, probe_limit(2)).has_value();
  return status;
}

}  // namespace tarvo::optional_integrations
