/*
 * Keeps one operation per kind running at a time and signals cancellation through a marker file in
 * the system temp folder. ActiveOperation::enter claims the kind first in a set shared within the
 * process, then through a lock file that other processes see. The destructor gives the claim back
 * and removes the marker.
 */
#include "optional_integrations/cancel.h"

#include <chrono>
#include <system_error>

#include "support/append.h"
#include "support/clock.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/lock_file.h"
#include "support/process.h"

namespace tarvo::optional_integrations {

Result<stdfs::path> marker_path(std::string_view kind, std::string_view request_id) {
  // The name is built from the parsed id, not from the caller's text.
  const auto canonical = hash::parse_uuid(request_id);
  if (!canonical) return fail(kInvalidRequestId);
  return fs::system_temp_dir() / ("tarvo-optional-integration-" + std::string(kind) + "-" + *canonical + ".cancel");
}

Status request_cancel(std::string_view kind, std::string_view request_id) {
  const stdfs::path marker = TRY(marker_path(kind, request_id));
  // Never through a link or into a FIFO left in the marker's place.
  TRYV_CONTEXT(fs::write_in_place(marker, std::to_string(now_ms()), 0644), kCancelFailed);
  return {};
}

background::Guarded<std::set<std::string>>& active_kinds() {
  static background::Guarded<std::set<std::string>> kinds;
  return kinds;
}

namespace {

// The kind's lock taken without waiting: an empty Fd while another process
// holds it. Close-on-exec, so a child left running never keeps it.
Result<Fd> lock_kind(const stdfs::path& data_dir, std::string_view kind) {
  const stdfs::path folder = data_dir / "integrations";
  TRYV(fs::make_dirs(folder));
  return fs::try_lock_file(folder / (std::string(kind) + ".lock"));
}

}  // namespace

Result<ActiveOperation> ActiveOperation::enter(std::string_view kind, stdfs::path marker, const stdfs::path& data_dir) {
  {
    // The guard is held only for the insert, not during the file work below.
    auto held = active_kinds().lock();
    if (held.poisoned()) return fail(kManagerUnavailable);
    if (!held->insert(std::string(kind)).second) return fail(kAlreadyRunning);
  }
  auto locked = lock_kind(data_dir, kind);
  if (!locked || !*locked) {
    // No ActiveOperation exists yet to undo the claim, so it is erased by hand; otherwise the kind
    // would stay marked as running.
    auto held = active_kinds().lock();
    if (!held.poisoned()) held->erase(std::string(kind));
    return fail(locked ? std::string(kAlreadyRunning) : locked.error());
  }
  ActiveOperation operation(std::string(kind), std::move(marker));
  operation.held_ = std::move(*locked);
  return operation;
}

// Ownership leaves the source, so its destructor neither frees the kind nor deletes the marker of
// the live operation.
ActiveOperation::ActiveOperation(ActiveOperation&& other) noexcept
    : kind_(std::move(other.kind_)),
      marker_(std::move(other.marker_)),
      held_(std::move(other.held_)),
      owns_(std::exchange(other.owns_, false)) {}

ActiveOperation::~ActiveOperation() {
  if (!owns_) return;
  {
    auto held = active_kinds().lock();
    if (!held.poisoned()) held->erase(kind_);
  }
  // A missing marker is normal and a destructor must not throw, so the result is ignored. held_ is
  // destroyed after this body, so it outlasts the marker.
  std::error_code ignored;
  stdfs::remove(marker_, ignored);
}

}  // namespace tarvo::optional_integrations
