#include "optional_integrations/cancel.h"

#include <chrono>
#include <system_error>

#include "support/append.h"
#include "support/clock.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/process.h"

namespace tarvo::optional_integrations {

Result<stdfs::path> marker_path(std::string_view kind, std::string_view request_id) {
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

Result<ActiveOperation> ActiveOperation::enter(std::string_view kind, stdfs::path marker) {
  auto held = active_kinds().lock();
  if (held.poisoned()) return fail(kManagerUnavailable);
  if (!held->insert(std::string(kind)).second) return fail(kAlreadyRunning);
  return ActiveOperation(std::string(kind), std::move(marker));
}

ActiveOperation::ActiveOperation(ActiveOperation&& other) noexcept
    : kind_(std::move(other.kind_)), marker_(std::move(other.marker_)), owns_(std::exchange(other.owns_, false)) {}

ActiveOperation::~ActiveOperation() {
  if (!owns_) return;
  {
    auto held = active_kinds().lock();
    if (!held.poisoned()) held->erase(kind_);
  }
  std::error_code ignored;
  stdfs::remove(marker_, ignored);
}

}  // namespace tarvo::optional_integrations
